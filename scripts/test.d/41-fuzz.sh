#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each fuzz target (built in build-asan/ by 40-sanitizers.sh) for a
# bounded time, starting from its seed corpus in fuzz/corpus/<family>/.
# New inputs go to a scratch directory, so the repository stays as it is.
# KALVEX_FUZZ_SECONDS sets the time per target (default 15).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${KALVEX_FUZZ_SECONDS:-15}"
build="$root/build-asan"
if [[ ! -d "$build" ]]; then
    echo "fuzz targets need the sanitizer build: run scripts/test.d/40-sanitizers.sh first" >&2
    exit 1
fi
cmake --build "$build" -j "$(nproc)" --target des_fuzz idea_fuzz rc4_fuzz aes_fuzz >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for family in des idea rc4 aes; do
    mkdir -p "$work/$family"
    if ! "$build/fuzz/${family}_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/$family" "$root/fuzz/corpus/$family" >"$work/$family.log" 2>&1; then
        tail -n 40 "$work/$family.log"
        for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
            [[ -e "$crash" ]] && { echo "failing input ($crash):"; od -An -tx1 "$crash" | head -20; }
        done
        exit 1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$family.log")"
    echo "${family}_fuzz: ${seconds} s, ${runs} executions, no fault"
done
