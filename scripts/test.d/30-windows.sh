#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Kalvex.dll for 32- and 64-bit Windows: cross-builds both with mingw-w64
# (each in its own build folder, apart from the native build), checks their
# export and import directories, then runs the Windows host test under Wine
# on cases recorded from the native library and the residue check, once per
# CPU-feature mask (KALVEX_CLEAR_CPU, passed through Wine's environment) so
# that each DLL runs its AES-NI, SSSE3 and bit-sliced AES and its DES, IDEA
# and RC4 paths, and every backend the CPU runs against the model.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
native="$root/build"
start=$SECONDS

for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine wineboot wineserver; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/packages/windows.txt)" >&2; exit 1; }
done

# The native half: random cases run through libkalvex.so and recorded.
[[ -f "$native/CMakeCache.txt" ]] || cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" --target kalvex_record_cases -j "$(nproc)" >/dev/null
mkdir -p "$root/build-windows"
cases="$root/build-windows/cases.txt"
"$native/tests/windows/kalvex_record_cases" "$cases" 3000

# The cross builds: the DLL and the host test beside it, in folders of the
# stage's own (not the README's build-win32/ and build-win64/, which may hold
# a build of the DLL alone), with every option the stage relies on given.
targets=("i686 pei-i386 $root/build-windows/win32" "x86_64 pei-x86-64 $root/build-windows/win64")
for target in "${targets[@]}"; do
    read -r arch format dir <<<"$target"
    cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/platform/windows/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKALVEX_BUILD_TESTS=ON -DKALVEX_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" >/dev/null
    bash "$root/tests/windows/check_pe.sh" "$arch-w64-mingw32-objdump" "$dir/src/Kalvex.dll" "$format"
done
echo "cross builds done in $((SECONDS - start)) s"

# Wine in a throw-away prefix; the first start creates it.
source "$root/scripts/wine.sh"
kalvex_wine_start

for target in "${targets[@]}"; do
    read -r arch format dir <<<"$target"
    host_dir="$dir/tests/windows"
    cp "$cases" "$host_dir/cases.txt"
    # Run from the host's folder: LoadLibrary("Kalvex.dll") finds the DLL
    # beside the program, and the case file is named relative to it.
    # The masks of this build (src/common/instruction_sets.txt).
    mapfile -t masks <"$dir/kalvex_cpu_masks.txt"
    for mask in "" "${masks[@]}"; do
        echo "--- $arch, KALVEX_CLEAR_CPU=${mask:-(unset)}"
        (cd "$host_dir" && export KALVEX_CLEAR_CPU="$mask" &&
            timeout 300 wine kalvex_host_test.exe cases.txt &&
            timeout 120 wine kalvex_linked_host.exe cases.txt)
        # Nothing of a secret left on the stack or in the registers the
        # Windows calling convention lets a callee change.
        (cd "$dir/tests/residue" && export KALVEX_CLEAR_CPU="$mask" &&
            timeout 120 wine kalvex_residue.exe)
    done
    # The backend lists themselves, whatever the mask.
    (cd "$host_dir" && timeout 300 wine kalvex_backend_check.exe)
done
echo "windows stage done in $((SECONDS - start)) s"
