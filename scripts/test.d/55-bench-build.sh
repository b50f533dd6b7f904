#!/usr/bin/env bash
# Builds the benchmark (it is run by scripts/bench.sh, not here) so that it
# keeps compiling against the peers' headers, and checks that every
# benchmark registers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DKALVEX_BUILD_BENCH=ON -DKALVEX_BUILD_TESTS=OFF -DKALVEX_BUILD_EXAMPLES=OFF -DKALVEX_BUILD_TOOL=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kalvex_bench >/dev/null
count="$("$build/bench/kalvex_bench" --benchmark_list_tests | grep -c /)"
echo "benchmark builds; $count benchmarks registered"
