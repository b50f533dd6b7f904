#!/usr/bin/env bash
# Builds the DES benchmark (Google Benchmark, OpenSSL and Botan from Debian:
# libbenchmark-dev libssl-dev libbotan-2-dev) and prints, per workload, each
# peer's figure, ours and our ratio to the best peer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench-des"
cmake -S "$root/bench/des" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target des_bench >/dev/null
"$build/des_bench" --benchmark_min_time="${KALVEX_BENCH_MIN_TIME:-0.5}" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json "$@" >"$build/des_bench.json"
python3 - "$build/des_bench.json" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    workload, _, who = name.partition("/")
    if workload != "DesBackendEncrypt":
        who = who.split("/")[0]  # drop the fixed 64 KiB argument
    per_call = b["real_time"]  # ns
    rate = b.get("bytes_per_second")
    rows.setdefault(workload, {})[who] = (per_call, rate)
print(f"{'workload':<26}{'who':<18}{'ns/call':>12}{'MB/s':>10}{'ours/best peer':>16}")
for workload, entries in rows.items():
    peers = {w: v for w, v in entries.items() if w.split("/")[0] in ("openssl", "botan")}
    best = min(peers.values(), key=lambda v: v[0]) if peers else None
    for who, (ns, rate) in entries.items():
        ratio = f"{ns / best[0]:.2f}" if best and who not in peers else ""
        mbs = f"{rate / 1e6:.0f}" if rate else ""
        print(f"{workload:<26}{who:<18}{ns:>12.0f}{mbs:>10}{ratio:>16}")
PY
