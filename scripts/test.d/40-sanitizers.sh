#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole CTest suite built with clang and AddressSanitizer +
# UndefinedBehaviorSanitizer (any report aborts the test), in build-asan/;
# the same build holds the fuzz targets (coverage-instrumented) that
# 41-fuzz.sh runs. Then the concurrency test built with ThreadSanitizer, in
# build-tsan/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
jobs="$(nproc)"
export CC=clang-14 CXX=clang++-14
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

echo "--- ASan + UBSan: the whole suite"
# Every binary links the sanitizer runtime as a shared object: the shared
# library needs it for its -z defs link, and the programs that load the shared
# library (the C++ API test, the tool) must share the one runtime with it.
runtime_dir="$(dirname "$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)")"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVEX_BUILD_EXAMPLES=OFF -DKALVEX_BUILD_FUZZERS=ON \
    -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
    -DCMAKE_SHARED_LINKER_FLAGS="-shared-libsan -Wl,-rpath,$runtime_dir" \
    -DCMAKE_EXE_LINKER_FLAGS="-shared-libsan -Wl,-rpath,$runtime_dir" >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
# cli_big_stream measures the tool's memory over a 3 GiB stream: under ASan
# (shadow memory, quarantine) that figure means nothing, and it is slow.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -E '^cli_big_stream$'

echo "--- TSan: all exports from many threads"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKALVEX_BUILD_EXAMPLES=OFF -DKALVEX_BUILD_TOOL=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-shared-libsan" >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target concurrency_test
TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/concurrency/concurrency_test"
