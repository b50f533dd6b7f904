#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: cross_ctest.sh ARCH (a Debian cross triplet's first part: aarch64,
# s390x). Cross-builds the library and its CTest suite for ARCH with
# platform/ARCH/toolchain.cmake in build-ARCH/ and runs the suite under that
# toolchain's qemu user-mode emulator. GoogleTest is built for the target from
# Debian's sources in /usr/src/googletest (once, kept in build-ARCH/). The
# OpenSSL comparison and the command-line tool are left out: no libcrypto or
# CLI11 package for the target is installed here.
set -euo pipefail
arch="${1:?usage: cross_ctest.sh ARCH}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
build="$root/build-$arch"
toolchain="$root/platform/$arch/toolchain.cmake"
gtest_prefix="$build/googletest-install"
[[ -f "$toolchain" ]] || { echo "cross_ctest.sh: no toolchain file $toolchain" >&2; exit 2; }

if [[ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]]; then
    echo "--- GoogleTest for $arch"
    cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
    cmake --build "$build/googletest" -j "$jobs" >/dev/null
    cmake --install "$build/googletest" >/dev/null
fi

echo "--- library and tests for $arch"
cmake -S "$root" -B "$build/kalvex" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" -DKALVEX_SKIP_TEST_DIRS=openssl -DKALVEX_BUILD_TOOL=OFF \
    >/dev/null
cmake --build "$build/kalvex" -j "$jobs"

# The export check reads the dynamic symbol table with nm; use the target's.
tools="$build/tools"
mkdir -p "$tools"
ln -sf "$(command -v "$arch-linux-gnu-nm")" "$tools/nm"
PATH="$tools:$PATH" ctest --test-dir "$build/kalvex" --output-on-failure -j "$jobs"
