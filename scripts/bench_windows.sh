#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows DLLs against the native library: bench/windows/win_bench.c built
# three times (32-bit Kalvex.dll, 64-bit Kalvex.dll, native libkalvex.so),
# all with the flags of scripts/bench.sh, then run in rounds, the three in a
# random order each round, every run pinned to the same core. The DLLs run
# under Wine in a throw-away prefix whose wineserver stays up between runs.
# Prints one Markdown table: per export the median time per call of each
# build and the cost of each DLL relative to native (with --doc FILE also
# into FILE, between the windows-tables markers).
#
#   bash scripts/bench_windows.sh
#   KALVEX_WIN_BENCH_ROUNDS=9 KALVEX_BENCH_CPU=3 bash scripts/bench_windows.sh
#   bash scripts/bench_windows.sh --doc docs/performance.md   # also writes the table there
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kalvex_setup
root="$kalvex_root"

for tool in i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc wine wineboot wineserver taskset; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/packages/windows.txt)" >&2; exit 1; }
done

rounds="${KALVEX_WIN_BENCH_ROUNDS:-5}"
samples="${KALVEX_WIN_BENCH_SAMPLES:-11}"
# The last core this process may run on, unless told otherwise.
cpu="${KALVEX_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}"

native="$root/build-bench"
kalvex_build_bench "$native" kalvex_win_bench
for arch in i686 x86_64; do
    kalvex_build_bench "$root/build-bench-win-$arch" kalvex_win_bench \
        -DCMAKE_TOOLCHAIN_FILE="$root/platform/windows/mingw-$arch.cmake"
done

source "$root/scripts/wine.sh"
kalvex_wine_start
wineserver -p # persistent: every run below finds it up
results="$(mktemp -d "${TMPDIR:-/tmp}/kalvex-win-bench.XXXXXX")"
trap 'kalvex_wine_stop; rm -rf "$results"' EXIT

run() { # build round: one run, its lines prefixed with the build and the round
    local build="$1" round="$2" out
    case "$build" in
    native) out="$(taskset -c "$cpu" "$native/bench/windows/kalvex_win_bench" \
        "$native/src/libkalvex.so.1" "$samples" "$round")" ;;
    win32 | win64)
        local arch=i686
        [[ "$build" == win64 ]] && arch=x86_64
        # Run in the DLL's folder and name it by a path, so that LoadLibrary
        # takes that file and no other copy.
        out="$(cd "$root/build-bench-win-$arch/src" &&
            taskset -c "$cpu" timeout 300 wine ../bench/windows/kalvex_win_bench.exe '.\Kalvex.dll' \
                "$samples" "$round")" ;;
    esac
    sed "s/^/$build $round /" <<<"$out" | tr -d '\r' >>"$results/all.txt"
}

echo "windows benchmark: $rounds rounds on CPU $cpu" >&2
for ((round = 1; round <= rounds; ++round)); do
    for build in $(printf '%s\n' native win32 win64 | shuf); do
        run "$build" "$round"
    done
done
python3 "$root/scripts/bench_windows_table.py" "$results/all.txt" "$cpu" "$@"
