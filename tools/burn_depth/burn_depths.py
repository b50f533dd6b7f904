#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes or checks src/common/burn_depths.hpp from the measurement of every
stack-burn site (the output of kalvex_burn_measure, one file per target).

    burn_depths.py write HEADER MEASURED...   rewrite the depths measured
    burn_depths.py check HEADER MEASURED...   fail where a committed depth is
                                              below the fresh measurement

A measurement file starts with "target x86_64|win64|i386", then one
"NAME DEPTH" line per site the runs reached; of several files of one target
each site's deepest counts. A write rounds up to the 64-byte lines the burn
clears; a check fails where a depth is below the measurement. A site no run reached (a backend
this CPU cannot run) keeps its committed depth. A new site is one line added
to the header by hand, with the next id and zero depths, then a write.
"""
import re
import sys

TARGETS = ("x86_64", "win64", "i386")
ENTRY = re.compile(
    r"^inline constexpr BurnSite k(\w+)\{(\d+), (\d+), (\d+), (\d+)\};$", re.M)

HEADER = """\
// SPDX-License-Identifier: MIT
// The stack-burn depths (common/stack_burn.hpp), one entry per call site of
// RunThenBurnStack: the deepest byte below the site's stack pointer that its
// work leaves depending on a key or data, measured on x86-64 Linux, 64-bit
// Windows and 32-bit Windows (32-bit x86) by the build with
// KALVEX_MEASURE_BURN. Written by `bash scripts/burn_depths.sh --write`;
// scripts/test.d/32-burn-depths.sh fails when a depth here is below a fresh
// measurement. By hand only to add a site: its line with the next id and
// zero depths, then the write.
#pragma once

#include <cstddef>

namespace kalvex::common {

struct BurnSite {
    unsigned id;
    std::size_t x86_64, win64, i386;
};

namespace burn_sites {

"""


def needed(fresh):
    """The depth written for a measurement: the whole 64-byte lines the burn
    clears."""
    return (fresh + 63) // 64 * 64


def parse_header(text):
    sites = [(m.group(1), [int(m.group(k)) for k in (3, 4, 5)]) for m in ENTRY.finditer(text)]
    if not sites:
        sys.exit("no BurnSite entries in the header")
    return sites


def parse_measured(paths):
    measured = {}
    for path in paths:
        with open(path) as f:
            lines = [line.split() for line in f if line.strip()]
        if not lines or lines[0][0] != "target" or lines[0][1] not in TARGETS:
            sys.exit(f"{path}: no 'target' line")
        target = lines[0][1]
        depths = {name: int(depth) for name, depth in lines[1:]}
        if not depths:
            sys.exit(f"{path}: the measurement reached no site")
        # Several runs of one target: the deepest of each site (the stack's
        # alignment, which moves a frame by a few bytes, changes per run).
        into = measured.setdefault(target, {})
        for name, depth in depths.items():
            into[name] = max(into.get(name, 0), depth)
    return measured


def render(sites):
    out = [HEADER]
    for i, (name, depths) in enumerate(sites):
        out.append(f"inline constexpr BurnSite k{name}{{{i}, {', '.join(map(str, depths))}}};\n")
    out.append(f"\ninline constexpr unsigned kCount = {len(sites)};\n")
    out.append("inline constexpr const char* kNames[kCount] = {\n")
    out.extend(f'    "{name}",\n' for name, _ in sites)
    out.append("};\n\n}  // namespace burn_sites\n\n}  // namespace kalvex::common\n")
    return "".join(out)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    mode, header = sys.argv[1], sys.argv[2]
    with open(header) as f:
        sites = parse_header(f.read())
    measured = parse_measured(sys.argv[3:])
    known = {name for name, _ in sites}
    failures = []
    for target, depths in measured.items():
        for name in depths:
            if name not in known:
                failures.append(f"{target}: site {name} is not in {header}")
    for name, committed in sites:
        for t, target in enumerate(TARGETS):
            fresh = measured.get(target, {}).get(name)
            if fresh is None:
                continue
            if mode == "write":
                committed[t] = needed(fresh)
            elif committed[t] < fresh:
                failures.append(f"{target}: {name} leaves {fresh} bytes, {committed[t]} committed")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        if mode == "check":
            print("rerun `bash scripts/burn_depths.sh --write` and commit the header",
                  file=sys.stderr)
        sys.exit(1)
    if mode == "write":
        with open(header, "w") as f:
            f.write(render(sites))
        print(f"{header} written", file=sys.stderr)
    else:
        reached = sum(len(d) for d in measured.values())
        print(f"burn depths hold: {reached} site measurements over {', '.join(measured)}",
              file=sys.stderr)


if __name__ == "__main__":
    main()
