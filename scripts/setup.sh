#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of the named lists in scripts/packages/ (all
# lists when none is named) that are not installed yet, and builds. As root it
# runs apt-get; otherwise it prints the command to run and stops. Sourced by
# the README's commands, each naming only the lists it needs:
#   run.sh, install.sh   core tool          (the library and the tool)
#   bench.sh             core bench
#   test.sh              all of them
set -euo pipefail

kalvex_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The files of the lists named in "$@" (every list when none is named).
kalvex_package_lists() {
    local name
    if [[ $# -eq 0 ]]; then
        printf '%s\n' "$kalvex_root"/scripts/packages/*.txt
        return
    fi
    for name in "$@"; do
        [[ -f "$kalvex_root/scripts/packages/$name.txt" ]] || {
            echo "setup.sh: no package list '$name'" >&2
            exit 1
        }
        echo "$kalvex_root/scripts/packages/$name.txt"
    done
}

kalvex_missing_packages() {
    local list package
    for list in $(kalvex_package_lists "$@"); do
        while read -r package _; do
            [[ -z "$package" || "$package" == \#* ]] && continue
            if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
                echo "$package"
            fi
        done <"$list"
    done | sort -u
}

kalvex_setup() {
    local missing
    kalvex_package_lists "$@" >/dev/null  # stops on a list that does not exist
    missing="$(kalvex_missing_packages "$@" | tr '\n' ' ')"
    [[ -z "${missing// /}" ]] && return 0
    # Some packages (Wine's 32-bit half) need the i386 architecture.
    if [[ "$missing" == *:i386* ]] &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        if [[ $(id -u) -eq 0 ]]; then dpkg --add-architecture i386; fi
    fi
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get update && apt-get install -y $missing" >&2
        exit 1
    fi
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
}

# The options of run.sh and install.sh: the library, the tool and the demo,
# and the tests only if the build directory already has them (as after
# test.sh), so that those stay buildable and listed for ctest.
kalvex_product_options() {
    local build_dir="$1"
    echo "-DKALVEX_BUILD_TOOL=ON -DKALVEX_BUILD_EXAMPLES=ON"
    [[ -f "$build_dir/CMakeCache.txt" ]] || echo "-DKALVEX_BUILD_TESTS=OFF"
}

# Configures and builds the project in $1 (default: build/), with the CMake
# options that follow. The compiler's progress goes to $1/build.log; on a
# failure the end of that log is shown.
kalvex_build() {
    local build_dir="${1:-$kalvex_root/build}"
    shift || true
    mkdir -p "$build_dir"
    local log="$build_dir/build.log"
    if ! { cmake -S "$kalvex_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" &&
        cmake --build "$build_dir" -j "$(nproc)"; } >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "build failed; the whole log is $log" >&2
        exit 1
    fi
}

# Configures and builds the benchmark in build-bench/: the library as Release
# with -O2 (the level Debian builds its packages with) and no -march flag, so
# the fast paths come from the run-time backend choice, not from the build
# machine. Used by scripts/bench.sh and by the test stage that keeps the
# benchmark compiling.
# kalvex_build_bench [BUILD_DIR [TARGET [CMAKE_ARGS...]]] (defaults:
# build-bench/, kalvex_bench); scripts/bench_windows.sh builds its three
# timing programs this way, with a toolchain file for the DLLs.
kalvex_build_bench() {
    local build_dir="${1:-$kalvex_root/build-bench}" target="${2:-kalvex_bench}"
    shift $(($# < 2 ? $# : 2))
    cmake -S "$kalvex_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DKALVEX_BUILD_BENCH=ON -DKALVEX_BUILD_TESTS=OFF -DKALVEX_BUILD_EXAMPLES=OFF \
        -DKALVEX_BUILD_TOOL=OFF "$@" >/dev/null
    cmake --build "$build_dir" -j "${KALVEX_BUILD_JOBS:-$(nproc)}" --target "$target" >/dev/null
}
