#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The WebAssembly build's speed (about a minute): the page's worker in
# headless Chromium decoding 64 MiB under each cipher (bench/web/page_bench.py),
# and the npm package under Node beside the native library on 64 KiB arrays
# (bench/web/node_64k.mjs, bench/web/native_64k.c; the package's calls and
# the exports alone on the module's memory, without the package's copies and
# checks in JavaScript), the native library both
# as it runs here and with its portable backends only (every instruction set
# cleared: the code the WebAssembly build compiles). Prints the table; with
# --doc FILE also writes it into FILE between the web-tables markers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
root="$kalvex_root"
kalvex_setup core web
[[ -f "$root/build/src/libkalvex.so" ]] || kalvex_build "$root/build"
bash "$root/scripts/web.sh" >&2
source "$root/scripts/web_serve.sh"
kalvex_web_work="$(mktemp -d)"
work="$kalvex_web_work"
trap kalvex_web_cleanup EXIT

cc -O2 -I"$root/include" "$root/bench/web/native_64k.c" -L"$root/build/src" -lkalvex \
    -Wl,-rpath,"$root/build/src" -o "$work/native_64k"
native="$("$work/native_64k")"
portable="$(KALVEX_CLEAR_CPU=sse2,ssse3,aesni,avx2,avx512f,vaes "$work/native_64k")"
node_rates="$(node "$root/bench/web/node_64k.mjs" "$root/build/web/package")"

kalvex_web_serve "$root/build/web"
page="$(/usr/bin/python3 "$root/bench/web/page_bench.py" "$kalvex_web_url" "$work")"

table="$(python3 - "$page" "$node_rates" "$native" "$portable" <<'PY'
import json, sys
page, node, native, portable = (json.loads(a) for a in sys.argv[1:5])
names = {"des": "DES", "idea": "IDEA", "aes": "AES-128 (constant-time)", "rc4": "RC4"}
targets = {"des": "200", "aes": "50", "rc4": "150"}
print("| Cipher | Page worker, 64 MiB (MB/s) | Target | Node package, 64 KiB (MB/s) | Node, the export alone (MB/s) | Native, 64 KiB (MB/s) | Native / Node | Native portable backends (MB/s) | Portable / Node |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for c in ("des", "idea", "aes", "rc4"):
    package = node["package"][c]
    print("| %s | %.0f | %s | %.1f | %.1f | %.1f | %.1f × | %.1f | %.1f × |" % (
        names[c], page[c], targets.get(c, "—"), package, node["export"][c], native[c],
        native[c] / package, portable[c], portable[c] / package))
PY
)"
echo "$table"
if [[ "${1:-}" == "--doc" ]]; then
    printf '%s\n' "$table" | python3 "$root/scripts/doc_tables.py" "$2" web-tables
    echo "table written to $2" >&2
fi
