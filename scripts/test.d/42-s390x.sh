#!/usr/bin/env bash
# Big-endian: the library and its CTest suite cross-built for s390x and run
# under qemu-s390x-static. GoogleTest is built for the target from Debian's
# sources in /usr/src/googletest. The OpenSSL comparison and the command-line
# tool are left out (there is no s390x libcrypto or CLI11 package here);
# everything else runs, so byte-order mistakes (the
# native-order IdeaSubKeys words above all) show as failures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
jobs="$(nproc)"
build="$root/build-s390x"
toolchain="$root/platform/s390x/toolchain.cmake"
gtest_prefix="$build/googletest-install"

if [[ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]]; then
    echo "--- GoogleTest for s390x"
    cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
    cmake --build "$build/googletest" -j "$jobs" >/dev/null
    cmake --install "$build/googletest" >/dev/null
fi

echo "--- library and tests for s390x"
cmake -S "$root" -B "$build/kalvex" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" -DKALVEX_SKIP_TEST_DIRS=openssl -DKALVEX_BUILD_TOOL=OFF \
    >/dev/null
cmake --build "$build/kalvex" -j "$jobs"

# The export check reads the dynamic symbol table with nm; use the target's.
tools="$build/tools"
mkdir -p "$tools"
ln -sf "$(command -v s390x-linux-gnu-nm)" "$tools/nm"
PATH="$tools:$PATH" ctest --test-dir "$build/kalvex" --output-on-failure -j "$jobs"
