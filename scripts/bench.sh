#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark and prints the comparison tables (Markdown): our
# exports beside OpenSSL, Botan, Crypto++, Nettle and BearSSL, the backends
# against each family's fallback backend at small sizes, and the thread
# scaling, and the AES paths of CPUs without AES-NI beside their peers. A
# full run (no arguments) also writes the tables into docs/performance.md,
# measures the Windows DLLs (32- and 64-bit, under Wine) against the native
# library (scripts/bench_windows.sh, its table written there too), the SQL
# extensions' decoding speed (sql/bench.sh), the Python package's per-call
# cost beside hashlib's (scripts/bench_python.sh) and the kalvex tool on a
# 1 GiB file beside cat, openssl and the CodeRC4 export
# (scripts/bench_tool.py, its table written there too); a run with Google
# Benchmark options (a filter, say) only prints the tables.
#
# The build is kalvex_build_bench's (scripts/setup.sh). Repetitions run in
# random interleaved order, so a slow spell of a shared machine falls on
# every implementation alike instead of on one row.
#
#   bash scripts/bench.sh                     # all of it (about 3 minutes)
#   KALVEX_BENCH_REPETITIONS=3 bash scripts/bench.sh --benchmark_filter=Aes
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kalvex_setup core bench
kalvex_build_bench

build="$kalvex_root/build-bench"
json="$build/bench.json"
"$build/bench/kalvex_bench" \
    --benchmark_repetitions="${KALVEX_BENCH_REPETITIONS:-9}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_min_time="${KALVEX_BENCH_MIN_TIME:-0.1}" \
    --benchmark_out="$json" --benchmark_out_format=json "$@" >&2

# The AES paths a CPU without AES-NI takes, each beside its peer: our SSSE3
# backend (AES-NI masked) against OpenSSL's vpaes (its EVP with AES-NI masked
# the same way), and our bit-sliced backend (SSSE3 masked too) against
# BearSSL's aes_ct64; and the bulk rows on the same paths (the array list's
# entries). Skipped when the run above was filtered to other rows.
aes_paths=()
if [[ ! " $* " =~ --benchmark_filter || " $* " =~ Aes ]]; then
    for path in ssse3:aesni bitsliced:aesni,ssse3; do
        out="$build/bench-aes-${path%%:*}.json"
        KALVEX_CLEAR_CPU="${path#*:}" OPENSSL_ia32cap="~0x200000000000000" "$build/bench/kalvex_bench" \
            --benchmark_filter='^(En|De)codeAes/(kalvex|openssl-evp|bearssl-ct64)$|^(small/)?Bulk(En|De)codeAes/' \
            --benchmark_repetitions="${KALVEX_BENCH_REPETITIONS:-9}" \
            --benchmark_enable_random_interleaving=true \
            --benchmark_report_aggregates_only=true \
            --benchmark_min_time="${KALVEX_BENCH_MIN_TIME:-0.1}" \
            --benchmark_out="$out" --benchmark_out_format=json >&2
        aes_paths+=("${path%%:*}=$out")
    done
fi
if [[ $# -eq 0 ]]; then
    python3 "$kalvex_root/scripts/bench_table.py" "$json" "${aes_paths[@]}" \
        --doc "$kalvex_root/docs/performance.md"
    echo "tables written to docs/performance.md" >&2
else
    python3 "$kalvex_root/scripts/bench_table.py" "$json" "${aes_paths[@]}"
fi

# The Windows DLLs against the native library (about 40 seconds more), on a
# full run only; KALVEX_BENCH_WINDOWS=0 leaves it out.
if [[ $# -eq 0 && "${KALVEX_BENCH_WINDOWS:-1}" != 0 ]]; then
    echo
    bash "$kalvex_root/scripts/bench_windows.sh" --doc "$kalvex_root/docs/performance.md"
fi

# The SQL extensions' tables, beside pgcrypto (about a minute more), on a full run
# only; KALVEX_BENCH_SQL=0 leaves it out.
if [[ $# -eq 0 && "${KALVEX_BENCH_SQL:-1}" != 0 ]]; then
    echo
    bash "$kalvex_root/sql/bench.sh" --doc
fi

# The Python package's per-call cost beside hashlib's (about 30 seconds
# more, most of it installing the package), on a full run only;
# KALVEX_BENCH_PYTHON=0 leaves it out.
if [[ $# -eq 0 && "${KALVEX_BENCH_PYTHON:-1}" != 0 ]]; then
    echo
    bash "$kalvex_root/scripts/bench_python.sh" --doc
fi

# The kalvex tool on a 1 GiB file in /dev/shm (about a minute more), on a
# full run only; KALVEX_BENCH_TOOL=0 leaves it out.
if [[ $# -eq 0 && "${KALVEX_BENCH_TOOL:-1}" != 0 ]]; then
    echo
    kalvex_setup tool
    kalvex_build_bench "$kalvex_root/build-bench-tool" kalvex_tool -DKALVEX_BUILD_TOOL=ON
    python3 "$kalvex_root/scripts/bench_tool.py" "$kalvex_root/build-bench-tool/tools/kalvex/kalvex" \
        "$kalvex_root/build-bench-tool/src/libkalvex.so" --doc "$kalvex_root/docs/performance.md"
fi
