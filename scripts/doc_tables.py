#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Puts a generated table into a Markdown file of docs/.

Usage: doc_tables.py FILE NAME < TABLE

The text read from standard input replaces whatever stands between the lines
<!-- begin NAME --> and <!-- end NAME --> of FILE (the marker lines stay), so
the figures in docs/ are the output of the script that measured them. FILE
must already hold both markers once each.
"""
import sys


def replace_between(path, name, text):
    begin, end = f"<!-- begin {name} -->", f"<!-- end {name} -->"
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    starts = [i for i, line in enumerate(lines) if line.strip() == begin]
    ends = [i for i, line in enumerate(lines) if line.strip() == end]
    if len(starts) != 1 or len(ends) != 1 or starts[0] > ends[0]:
        raise SystemExit(f"{path}: needs one '{begin}' line followed by one '{end}' line")
    body = text.strip("\n").split("\n")
    lines[starts[0] + 1:ends[0]] = body
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    replace_between(sys.argv[1], sys.argv[2], sys.stdin.read())
