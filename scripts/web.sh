#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library in WebAssembly (emscripten: the portable backends and
# those written for WebAssembly SIMD, no CPU detection) and from it, in
# build/web/:
#   package/       the npm package kalvex (ES module, TypeScript declarations,
#                  the WebAssembly embedded in kalvex_wasm.mjs)
#   kalvex-*.tgz   the same packed for npm install
#   index.html     the page: one file, its worker and the WebAssembly inside,
#                  that works from file:// and from any static server
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wasm_build="$root/build/wasm"
out="$root/build/web"
jobs="${KALVEX_JOBS:-8}"
# emcc runs its JavaScript optimiser with node, which needs Debian's acorn.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

mkdir -p "$root/build"
emcmake cmake -S "$root" -B "$wasm_build" -DCMAKE_BUILD_TYPE=Release \
    -DEMSCRIPTEN_SYSTEM_PROCESSOR=wasm32 \
    -DKALVEX_BUILD_TESTS=OFF -DKALVEX_BUILD_EXAMPLES=OFF -DKALVEX_BUILD_TOOL=OFF \
    -DKALVEX_BUILD_SQL=OFF -DKALVEX_BUILD_IDENTIFY=ON >"$wasm_build.log" 2>&1 ||
    { cat "$wasm_build.log"; exit 1; }
cmake --build "$wasm_build" -j "$jobs" --target kalvex_static kalvex_identify >>"$wasm_build.log" 2>&1 ||
    { tail -50 "$wasm_build.log"; exit 1; }

exports='_EncodeDES,_DecodeDES,_EncodeArrayDES,_DecodeArrayDES,_MakeIdeaKey,_IdeaBlock,_EncodeIdea,_DecodeIdea,_EncodeArrayIdea,_DecodeArrayIdea,_MakeRC4Key,_CodeRC4,_EncodeAes,_DecodeAes,_kalvex_identify_run,_kalvex_identify_count,_kalvex_identify_get,_kalvex_identify_free,_kalvex_identify_score,_kalvex_identify_looks_random,_kalvex_identify_kind,_kalvex_js_rc4_stream,_kalvex_js_aes_ecb,_malloc,_free'
link() {
    em++ -std=c++20 -O3 -I"$root/src" "$root/bindings/js/native/kalvex_js.cpp" \
        "$wasm_build"/tools/identify/CMakeFiles/kalvex_identify.dir/*.o "$wasm_build/src/libkalvex.a" \
        -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=HEAPU8 \
        -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2gb -sSINGLE_FILE=1 -sMODULARIZE=1 \
        -sINCOMING_MODULE_JS_API=[] -sDYNAMIC_EXECUTION=0 -sTEXTDECODER=2 "$@"
}
rm -rf "$out"
mkdir -p "$out/package"
# The npm package: an ES module that loads in Node and in browsers.
link -sEXPORT_ES6=1 -sENVIRONMENT=web,worker -o "$out/package/kalvex_wasm.mjs"
cp "$root/bindings/js/package.json" "$root/bindings/js/index.js" "$root/bindings/js/index.d.ts" \
    "$root/bindings/js/README.md" "$root/LICENSE" "$out/package/"
# The version is the project's (the root CMakeLists.txt).
version="$(sed -n 's/^project(Kalvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
node -e 'const fs = require("fs"); const p = JSON.parse(fs.readFileSync(process.argv[1]));
  p.version = process.argv[2]; fs.writeFileSync(process.argv[1], JSON.stringify(p, null, 2) + "\n");' \
    "$out/package/package.json" "$version"
# Packed as npm pack packs it (the files under package/), without needing npm.
tar -C "$out" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
    -czf "$out/kalvex-$version.tgz" package

# The page's worker: a classic script (a worker made from a Blob cannot
# import modules when the page is opened from file://), joined to
# web/worker.js and put into the page with its script and style.
link -sEXPORT_NAME=KalvexWasm -sENVIRONMENT=worker -o "$wasm_build/kalvex_worker_wasm.js"
python3 "$root/web/assemble.py" "$root/web" "$wasm_build/kalvex_worker_wasm.js" "$out/index.html"
echo "built $out/index.html, $out/package and $(cd "$out" && ls kalvex-*.tgz)"
