#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction-set scoping: the library built at -O0 (where the compiler emits
# an out-of-line copy of every inline function and template it uses), with
# GCC and with Clang, has VEX- or EVEX-encoded instructions only inside the
# functions of the AVX2 and AVX-512 backends: their entry points and the
# internal-linkage functions of their files. Any other function holding such
# an instruction is a copy compiled for AVX2 that a baseline caller could end
# up running. The AVX2 and AVX-512 files' own objects are checked as well as the linked
# library, so a copy that this link happened not to keep is found too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
case "$(uname -m)" in x86_64 | i?86) ;; *) echo "not x86: nothing to check"; exit 0 ;; esac
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

check() {
    local cc="$1" cxx="$2" build="$work/$1"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS=-O0 -DKALVEX_BUILD_TESTS=OFF \
        -DKALVEX_BUILD_TOOL=OFF -DKALVEX_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target kalvex >/dev/null
    local lib
    lib="$(find "$build/src" -name 'libkalvex.so.*.*' | head -n1)"
    # Functions that may hold AVX2 code: those the AVX2 and AVX-512 files
    # define, local ones and the entry points of the backend namespaces
    # named after those instruction sets (avx2, avx2_gather, avx512_bitsliced...).
    find "$build/src" \( -name '*avx2*.o' -o -name '*avx512*.o' \) -print0 |
        xargs -0 nm -C --defined-only |
        sed -n -E 's/^[0-9a-f]+ (t|T) (.*)$/\2/p' |
        grep -E '::(avx2|avx512)(_[a-z0-9]+)*::|anonymous namespace' |
        sort -u >"$work/allowed"
    # Every function with a VEX/EVEX instruction (their mnemonics start with v;
    # ymm and zmm registers exist only with them).
    local objects
    mapfile -t objects < <(find "$build/src" \( -name '*avx2*.o' -o -name '*avx512*.o' \))
    objdump -d -C --no-show-raw-insn "$lib" "${objects[@]}" |
        awk '/^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
             /\tv[a-z0-9]+ |%[yz]mm/ { if (!(name in seen)) { seen[name] = 1; print name } }' |
        sort -u >"$work/vex"
    local found offenders
    found="$(wc -l <"$work/vex")"
    offenders="$(comm -23 "$work/vex" "$work/allowed")"
    if [[ "$found" -eq 0 ]]; then
        echo "$cxx: no VEX instruction at all: are the AVX2 backends built?"
        return 1
    fi
    if [[ -n "$offenders" ]]; then
        echo "$cxx -O0: VEX instructions outside the AVX2 and AVX-512 backends, in:"
        echo "$offenders" | sed 's/^/    /'
        return 1
    fi
    echo "$cxx -O0: $found functions with VEX instructions, all in the AVX2 and AVX-512 backends"
}

check gcc g++
if command -v clang-14 >/dev/null; then check clang-14 clang++-14; fi
