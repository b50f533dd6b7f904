#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures every stack-burn site and checks or rewrites its committed depth
# in src/common/burn_depths.hpp: builds the library with KALVEX_MEASURE_BURN
# and tools/burn_depth's program natively (x86-64 Linux) and for 64- and
# 32-bit Windows (mingw-w64, run under Wine), each in its own folder under
# build-burn/, with the product builds' options otherwise.
#
#   bash scripts/burn_depths.sh --check   # fail where a depth is below the measurement
#   bash scripts/burn_depths.sh --write   # write the measured depths into the header
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:---check}"
case "$mode" in --check) mode=check ;; --write) mode=write ;; *) echo "usage: $0 [--check|--write]" >&2; exit 2 ;; esac

for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine wineboot wineserver python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/packages/)" >&2; exit 1; }
done

out="$root/build-burn"
options=(-DCMAKE_BUILD_TYPE=Release -DKALVEX_MEASURE_BURN=ON -DKALVEX_BUILD_TESTS=OFF
         -DKALVEX_BUILD_EXAMPLES=OFF -DKALVEX_BUILD_TOOL=OFF -DKALVEX_BUILD_SQL=OFF)
builds=("x86_64 -" "win64 $root/platform/windows/mingw-x86_64.cmake" "i386 $root/platform/windows/mingw-i686.cmake")
for build in "${builds[@]}"; do
    read -r target toolchain <<<"$build"
    extra=()
    [[ "$toolchain" == - ]] || extra=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    cmake -S "$root" -B "$out/$target" "${options[@]}" "${extra[@]}" >/dev/null
    cmake --build "$out/$target" -j "${KALVEX_BUILD_JOBS:-8}" --target kalvex_burn_measure >/dev/null
done

# Two runs of each (the program itself runs every case at every stack
# alignment; the runs differ in where the system places the stack).
runs=(1 2)
for run in "${runs[@]}"; do
    "$out/x86_64/tools/burn_depth/kalvex_burn_measure" >"$out/x86_64.$run.txt"
done
source "$root/scripts/wine.sh"
kalvex_wine_start
for target in win64 i386; do
    for run in "${runs[@]}"; do
        (cd "$out/$target/tools/burn_depth" && timeout 300 wine kalvex_burn_measure.exe) \
            | tr -d '\r' >"$out/$target.$run.txt"
    done
done

python3 "$root/tools/burn_depth/burn_depths.py" "$mode" "$root/src/common/burn_depths.hpp" \
    "$out"/{x86_64,win64,i386}.*.txt
