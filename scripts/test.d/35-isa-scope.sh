#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction-set scoping: the library built at -O0 (where the compiler emits
# an out-of-line copy of every inline function and template it uses), with
# GCC and with Clang, has VEX- or EVEX-encoded instructions only inside the
# functions of the backend files whose instruction set is marked vex in
# src/common/instruction_sets.txt: their entry points (namespace
# <family>::<backend>, <backend> the file's name less its family) and the
# internal-linkage functions of those files. Any other function holding such
# an instruction is a copy compiled for AVX2 that a baseline caller could end
# up running. Which files those are is read from the build's
# kalvex_isa_sources.txt (written by cmake/KalvexIsa.cmake from the same
# registry). The files' own objects are checked as well as the linked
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
    # The VEX-encoded backend files of this build, their objects and the
    # namespaces of their entry points.
    local objects=() namespaces=() source isa backend vex object family
    while read -r source isa backend vex; do
        [[ "$vex" == 1 ]] || continue
        object="$(find "$build/src" -path "*/${source#src/}.o")"
        [[ -n "$object" ]] || { echo "$cxx: no object for $source"; return 1; }
        objects+=("$object")
        family="${source#src/}"
        namespaces+=("::${family%%/*}::$backend::")
    done <"$build/kalvex_isa_sources.txt"
    if [[ ${#objects[@]} -eq 0 ]]; then
        echo "$cxx: no VEX-encoded backend file in $build/kalvex_isa_sources.txt"
        return 1
    fi
    # Functions that may hold VEX code: those these files define, local ones
    # and the entry points of their namespaces.
    nm -C --defined-only "${objects[@]}" |
        sed -n -E 's/^[0-9a-f]+ (t|T) (.*)$/\2/p' |
        grep -F -e 'anonymous namespace' "${namespaces[@]/#/-e}" |
        sort -u >"$work/allowed"
    # Every function with a VEX/EVEX instruction (their mnemonics start with v;
    # ymm and zmm registers exist only with them).
    objdump -d -C --no-show-raw-insn "$lib" "${objects[@]}" |
        awk '/^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
             /\tv[a-z0-9]+ |%[yz]mm/ { if (!(name in seen)) { seen[name] = 1; print name } }' |
        sort -u >"$work/vex"
    local found offenders
    found="$(wc -l <"$work/vex")"
    offenders="$(comm -23 "$work/vex" "$work/allowed")"
    if [[ "$found" -eq 0 ]]; then
        echo "$cxx: no VEX instruction at all: are the VEX-encoded backends built?"
        return 1
    fi
    if [[ -n "$offenders" ]]; then
        echo "$cxx -O0: VEX instructions outside the VEX-encoded backends (${objects[*]##*/}), in:"
        echo "$offenders" | sed 's/^/    /'
        return 1
    fi
    echo "$cxx -O0: $found functions with VEX instructions, all in the VEX-encoded backend files (${#objects[@]})"
}

check gcc g++
if command -v clang-14 >/dev/null; then check clang-14 clang++-14; fi
