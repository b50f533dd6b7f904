#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library in WebAssembly: scripts/web.sh builds the npm package into
# build/web/; its tests run under Node's test runner against the independent
# model (random cases from tests/model, through model_cases) and the
# published known answers; the packed package is installed into a fresh
# project and imported from there. Then the page in headless Chromium
# (web/tests/test_page.py through Selenium), served from 127.0.0.1 by
# python3 -m http.server on a free port, files coded by the native tool
# (build/tools/kalvex/kalvex) decoded through its controls; its screenshot is
# kept as build/web/page.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/web_serve.sh"
kalvex_web_work="$(mktemp -d)"
work="$kalvex_web_work"
trap kalvex_web_cleanup EXIT

echo "--- WebAssembly build (scripts/web.sh)"
bash "$root/scripts/web.sh"

echo "--- the npm package's tests (node --test)"
c++ -std=c++20 -O2 -I"$root/tests/model" -o "$work/model_cases" \
    "$root/bindings/js/test/model_cases.cpp" "$root"/tests/model/{des,idea,rc4,aes}_model.cpp
KALVEX_MODEL_CASES="$work/model_cases" node --test "$root"/bindings/js/test/*.test.js

echo "--- the packed package installed and imported"
mkdir "$work/app"
cd "$work/app"
# As npm install puts it (npm itself is not needed): node_modules/kalvex.
mkdir node_modules
tar -xzf "$root"/build/web/kalvex-*.tgz -C node_modules
mv node_modules/package node_modules/kalvex
cat >check.mjs <<'JS'
import { encodeDES } from 'kalvex';
const hex = (s) => new Uint8Array(Buffer.from(s, 'hex'));
const out = Buffer.from(encodeDES(hex('4e6f772069732074'), hex('0123456789abcdef'))).toString('hex');
if (out !== '3fa40e8a984d4815') throw new Error(`installed package: EncodeDES gave ${out}`);
console.log('installed package: EncodeDES as published');
JS
node check.mjs

echo "--- the page in headless Chromium (web/tests/test_page.py)"
kalvex_web_serve "$root/build/web"
KALVEX_PAGE_URL="$kalvex_web_url" KALVEX_PAGE_FILE="$root/build/web/index.html" KALVEX_TOOL="$root/build/tools/kalvex/kalvex" \
    KALVEX_SCREENSHOT="$root/build/web/page.png" /usr/bin/python3 "$root/web/tests/test_page.py"
test -s "$root/build/web/page.png"
