#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark (it is run by scripts/bench.sh, not here) so that it
# keeps compiling against the peers' headers, checks that every benchmark
# registers and that scripts/bench_table.py makes its tables from the
# benchmark's output. The build is the one scripts/bench.sh makes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
kalvex_build_bench
count="$("$kalvex_root/build-bench/bench/kalvex_bench" --benchmark_list_tests | grep -c /)"
echo "benchmark builds; $count benchmarks registered"

# The table script over a short run of a row of each of its tables (the
# figures mean nothing here; the tables must come out), the run doubling as
# a masked AES path's.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$kalvex_root/build-bench/bench/kalvex_bench" --benchmark_min_time=0.001 \
    --benchmark_filter='^(EncodeAes/(kalvex|openssl-evp)|small/CodeRC4/8/.*|threads/EncodeArrayDES/.*threads:[12])$' \
    --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null 2>"$work/bench.log" ||
    { cat "$work/bench.log" >&2; exit 1; }
python3 "$kalvex_root/scripts/bench_table.py" "$work/bench.json" "ssse3=$work/bench.json" \
    >"$work/tables.md"
for row in '| EncodeAes | ns/call |' '| CodeRC4 | 8 |' '| EncodeArrayDES | ' '| ssse3 | EncodeAes |'; do
    grep -qF "$row" "$work/tables.md" || {
        echo "bench_table.py: no row '$row' in" >&2
        cat "$work/tables.md" >&2
        exit 1
    }
done
echo "bench_table.py makes every table"
