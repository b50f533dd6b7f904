#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns kalvex_bench's JSON output into Markdown tables.

Usage: bench_table.py BENCH.json [PATH=AES.json ...] [--doc FILE]

Prints the tables; with --doc it also puts them into FILE between the lines
<!-- begin bench-tables --> and <!-- end bench-tables --> (scripts/bench.sh
does so for docs/performance.md after a full run). Each PATH=AES.json is a
run of the AES rows with CPU features masked (scripts/bench.sh: ssse3 with
AES-NI masked, bitsliced with SSSE3 masked too), shown beside the peer of
that path.

Each figure is the median of the repetitions. Per-call workloads show ns per
call, whole-buffer workloads MB/s (10^6 bytes per second). The ratio is our
time over the best peer's time (for MB/s: the best peer's rate over ours).
"""
import contextlib
import io
import json
import subprocess
import sys

from doc_tables import replace_between

PEERS = ["openssl", "openssl-evp", "botan", "cryptopp", "nettle", "bearssl"]

# The workloads in the benchmark's order, a family a line, each with its
# target: our time over the best peer's.
TARGETS = {
    "EncodeDES": 0.30, "DecodeDES": 0.30, "EncodeArrayDES": 0.20, "DecodeArrayDES": 0.20,
    "EncodeIdea": 0.35, "DecodeIdea": 0.15, "EncodeArrayIdea": 0.50, "DecodeArrayIdea": 0.50,
    "MakeRC4Key": 0.70, "CodeRC4": 1.00,
    "EncodeAes": 0.50, "DecodeAes": 0.60,
}
# The array drivers, in the benchmark's order; each is measured on 64 KiB.
ARRAY_WORKLOADS = ["EncodeArrayDES", "DecodeArrayDES", "EncodeArrayIdea", "DecodeArrayIdea"]
# Those measured in MB/s; the others in ns per call.
STREAMED = ARRAY_WORKLOADS + ["CodeRC4"]
LABELS = {
    **{workload: f"{workload} 64 KiB" for workload in ARRAY_WORKLOADS},
    "MakeRC4Key": "MakeRC4Key 16-byte key",
    "CodeRC4": "MakeRC4Key + CodeRC4 64 KiB",
}


def load(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        results[name] = b
    return data.get("context", {}), results


def value(b, unit):
    if unit == "MB/s":
        return b["bytes_per_second"] / 1e6
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def fmt(v):
    """Whole numbers from 100 up, one decimal below, in either unit."""
    if v is None:
        return "-"
    return f"{v:,.0f}" if v >= 100 else f"{v:,.1f}"


def cpu_model():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def markdown_table(header, rows):
    """Prints a Markdown table: the header's cells, then each row's."""
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def verdict(ratio, target):
    """The cells ratio, target and met of a ratio (None: not measured)."""
    if ratio is None:
        return ["-", f"≤ {target:.2f}", "-"]
    return [f"{ratio:.2f}", f"≤ {target:.2f}", "yes" if ratio <= target else "**no**"]


def bulk_aes_rows(results):
    """The bulk AES rows a run holds: the cells workload, buffer, OpenSSL, the
    export per block and the bulk call, and the MB/s by implementation."""
    for workload in ["BulkEncodeAes", "BulkDecodeAes"]:
        for size in [1024, 65536]:
            got = {impl: results.get(f"{workload}/{size}/{impl}")
                   for impl in ["kalvex", "kalvex-blocks", "openssl-evp"]}
            if all(got.values()):
                rate = {impl: value(b, "MB/s") for impl, b in got.items()}
                yield [workload, f"{size // 1024} KiB", fmt(rate["openssl-evp"]),
                       fmt(rate["kalvex-blocks"]), f"**{fmt(rate['kalvex'])}**"], rate


# The AES rows of the small-input table: the bulk call and the AES array
# list's fallback.
SMALL_AES = ["BulkEncodeAes", "BulkDecodeAes"]


SMALL_HEADER = ["workload", "bytes", "chosen", "fallback", "chosen / fallback"]


def small_rows(results, first, workloads):
    """The small-input rows of `workloads`, each row's cells after `first`."""
    rows = []
    for workload in workloads:
        for size in [8, 64, 512, 1024, 4096]:
            c = results.get(f"small/{workload}/{size}/chosen")
            p = results.get(f"small/{workload}/{size}/fallback")
            if not c or not p:
                continue
            cv, pv = value(c, "MB/s"), value(p, "MB/s")
            rows.append(first + [workload, str(size), fmt(cv), fmt(pv), f"{cv / pv:.2f}"])
    return rows


def print_tables(path):
    context, results = load(path)
    repetitions = max((b.get("repetitions", 1) for b in results.values()), default=1)
    print(f"CPU: {cpu_model()}, {context.get('num_cpus', '?')} logical CPUs; "
          f"medians of {repetitions} repetitions; the key changes on every call.\n")
    rows = []
    for workload, target in TARGETS.items():
        unit = "MB/s" if workload in STREAMED else "ns"
        figures = {}
        for impl in PEERS + ["kalvex"]:
            b = results.get(f"{workload}/{impl}")
            figures[impl] = value(b, unit) if b else None
        peers = [figures[p] for p in PEERS if figures[p] is not None]
        ours = figures["kalvex"]
        ratio = None  # our time over the best peer's time
        if peers and ours:
            ratio = ours / min(peers) if unit == "ns" else max(peers) / ours
        rows.append([LABELS.get(workload, workload), "ns/call" if unit == "ns" else unit]
                    + [fmt(figures[p]) for p in PEERS] + [f"**{fmt(ours)}**"]
                    + verdict(ratio, target))
    markdown_table(["workload", "unit"] + PEERS
                   + ["**kalvex**", "ratio to best peer", "target", "met"], rows)

    print("\nSmall inputs, MB/s (key setup included): the export (chosen backend; for "
          "AES, which has no array export, the bulk call) against the family's fallback "
          "backend.\n")
    markdown_table(SMALL_HEADER, small_rows(results, [], STREAMED + SMALL_AES))

    print("\nThread scaling, 64 KiB per call, total MB/s over all threads "
          "(efficiency: rate / (threads x one-thread rate), target ≥ 0.85).\n")
    by_workload = {}
    counts = set()
    for name, b in results.items():
        if not name.startswith("threads/"):
            continue
        parts = name.split("/")
        threads = int([p for p in parts if p.startswith("threads:")][0].split(":")[1])
        by_workload.setdefault(parts[1], {})[threads] = value(b, "MB/s")
        counts.add(threads)
    counts = sorted(counts)
    if by_workload:
        rows = []
        # The benchmark's order, whatever order the interleaved run reported in.
        order = ARRAY_WORKLOADS
        for workload in sorted(by_workload,
                               key=lambda w: order.index(w) if w in order else len(order)):
            by_threads = by_workload[workload]
            one = by_threads.get(1)
            effs = []
            for t in counts[1:]:
                rate = by_threads.get(t)
                effs.append(f"{rate / (t * one):.2f}" if one and rate else "-")
            rows.append([workload] + [fmt(by_threads.get(t)) for t in counts] + effs)
        markdown_table(["workload"] + [f"{t} thr" for t in counts]
                       + [f"eff. {t}" for t in counts[1:]], rows)

    rows = [cells + [f"{rate['openssl-evp'] / rate['kalvex']:.2f}"]
            for cells, rate in bulk_aes_rows(results)]
    if rows:
        print("\nAES-128 ECB over a whole buffer, MB/s (a fresh key each call): the library's "
              "internal bulk call (one key expansion, the chosen array backend) beside the "
              "single-block export on each block and OpenSSL's EVP AES-128-ECB.\n")
        markdown_table(["workload", "buffer", "openssl-evp", "EncodeAes/DecodeAes per block",
                        "**bulk call**", "time ratio to OpenSSL"], rows)

    rows = []
    for data, label in [("match", "text coded under the last key (1 match)"),
                        ("none", "random bytes (no match)")]:
        b = results.get(f"identify/1000-keys/{data}")
        if b:
            ms = value(b, "ns") / 1e6
            rows.append([label, f"**{fmt(ms)}**", "< 1,000", "yes" if ms < 1000 else "**no**"])
    if rows:
        print("\n`kalvex identify`'s core: 1,000 candidate 16-byte keys, each tried with DES, "
              "IDEA, AES and RC4 (4,000 candidates), over a 4 KiB sample, one core, ms per run.\n")
        markdown_table(["data", "**kalvex** ms", "target", "met"], rows)

# The masked AES runs: our path, its peer (run in the same masked process) and
# the target ratio.
AES_PATHS = {
    "ssse3": ("openssl-evp", "OpenSSL EVP, AES-NI masked (vpaes)", 0.50),
    "bitsliced": ("bearssl-ct64", "BearSSL aes_ct64", 0.50),
}


def aes_paths(args):
    if not args:
        return
    print("\nAES without AES-NI, ns/call (key setup included): our path through the "
          "exports with KALVEX_CLEAR_CPU, beside the peer's constant-time code for "
          "such CPUs.\n")
    rows = []
    for arg in args:
        path, file = arg.split("=", 1)
        peer, label, target = AES_PATHS[path]
        _, results = load(file)
        for workload in ["EncodeAes", "DecodeAes"]:
            ours = results.get(f"{workload}/kalvex")
            theirs = results.get(f"{workload}/{peer}")
            if not ours or not theirs:
                continue
            o, t = value(ours, "ns"), value(theirs, "ns")
            rows.append([path, workload, label, fmt(t), f"**{fmt(o)}**"] + verdict(o / t, target))
    markdown_table(["path", "workload", "peer", "peer ns", "**kalvex** ns", "ratio", "target",
                    "met"], rows)
    rows = []
    for arg in args:
        path, file = arg.split("=", 1)
        rows += [[path] + cells + [f"{rate['kalvex-blocks'] / rate['kalvex']:.2f}"]
                 for cells, rate in bulk_aes_rows(load(file)[1])]
    if rows:
        print("\nThe same paths over a whole buffer, MB/s (a fresh key each call): the bulk call "
              "(the array list's entry for the path) beside the single-block export on each "
              "block and OpenSSL's EVP AES-128-ECB with AES-NI masked.\n")
        markdown_table(["path", "workload", "buffer", "openssl-evp", "export per block",
                        "**bulk call**", "time ratio to the export"], rows)
    rows = []
    for arg in args:
        path, file = arg.split("=", 1)
        rows += small_rows(load(file)[1], [path], SMALL_AES)
    if rows:
        print("\nAnd at small sizes, MB/s (key setup included): the bulk call on the path "
              "against the AES array list's fallback.\n")
        markdown_table(["path"] + SMALL_HEADER, rows)


def main():
    args = sys.argv[1:]
    doc = None
    if len(args) >= 3 and args[-2] == "--doc":
        doc = args[-1]
        args = args[:-2]
    if not args or any("=" not in a for a in args[1:]):
        raise SystemExit(__doc__)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        print_tables(args[0])
        aes_paths(args[1:])
    sys.stdout.write(out.getvalue())
    if doc:
        replace_between(doc, "bench-tables", out.getvalue())


if __name__ == "__main__":
    main()
