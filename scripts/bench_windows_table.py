#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the runs of scripts/bench_windows.sh into a Markdown table.

Usage: bench_windows_table.py RUNS.txt CPU [--doc FILE]

RUNS.txt holds lines "<build> <round> <workload> <ns per call> <TSC ticks per
call>", one per workload and run (each run's figure is already the median of
its samples). A build's figure is the median over its runs; the cost relative
to native is the build's time over the native library's. With --doc the
table also goes into FILE between the lines <!-- begin windows-tables --> and
<!-- end windows-tables --> (scripts/bench.sh does so for
docs/performance.md after a full run).
"""
import contextlib
import io
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_table import cpu_model, markdown_table, verdict  # noqa: E402
from doc_tables import replace_between  # noqa: E402

BUILDS = ["native", "win64", "win32"]
# The cost target of the 32-bit DLL relative to native, every export.
TARGET = 1.15
ARRAYS = {"EncodeArrayDES-64KiB", "DecodeArrayDES-64KiB", "EncodeArrayIdea-64KiB",
          "DecodeArrayIdea-64KiB", "CodeRC4-64KiB"}


def print_table(path, cpu):
    ns, ticks, order, rounds = {}, {}, [], set()
    with open(path) as f:
        for line in f:
            build, rnd, workload, t, c = line.split()
            if workload not in order:
                order.append(workload)
            rounds.add(rnd)
            ns.setdefault((build, workload), []).append(float(t))
            ticks.setdefault((build, workload), []).append(float(c))
    med = {k: statistics.median(v) for k, v in ns.items()}
    med_ticks = {k: statistics.median(v) for k, v in ticks.items()}
    print(f"CPU: {cpu_model()}, every run pinned to CPU {cpu}; medians of "
          f"{len(rounds)} interleaved runs per build; the key changes on every call. "
          "Times in ns per call; for the 64 KiB rows also GB/s (10^9 bytes per second).\n")
    rows = []
    for workload in order:
        base = med.get(("native", workload))
        cells, ratios = [], {}
        for build in BUILDS:
            v = med.get((build, workload))
            cell = "-" if v is None else f"{v:,.1f}"
            if v is not None and workload in ARRAYS:
                cell += f" ({65536 / v:.2f} GB/s)"
            cells.append(cell)
            if v is not None and base:
                ratios[build] = v / base
        r64 = ratios.get("win64")
        tick = med_ticks.get(("native", workload))
        rows.append([workload, cells[0], f"{tick:,.0f}", cells[1], cells[2],
                     "-" if r64 is None else f"{r64:.2f}"] + verdict(ratios.get("win32"), TARGET))
    markdown_table(["export", "native", "native TSC ticks", "64-bit DLL", "32-bit DLL",
                    "64-bit / native", "32-bit / native", "target (32-bit)", "met"], rows)


def main():
    args = sys.argv[1:]
    doc = None
    if len(args) == 4 and args[2] == "--doc":
        doc = args[3]
    elif len(args) != 2:
        raise SystemExit(__doc__)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        print_table(args[0], args[1])
    sys.stdout.write(out.getvalue())
    if doc:
        replace_between(doc, "windows-tables", out.getvalue())


if __name__ == "__main__":
    main()
