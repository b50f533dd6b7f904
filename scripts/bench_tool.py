#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the kalvex tool on a 1 GiB file in /dev/shm beside `cat in > out`,
`openssl enc -aes-128-ecb -nopad` and the CodeRC4 export alone, and prints a
Markdown table of the ratios.

Usage: bench_tool.py KALVEX LIBKALVEX.so [--doc FILE] [--size BYTES]

Every command runs three times in interleaved rounds (a slow spell of a
shared machine falls on all of them alike) and the best time counts. The
tool runs with its default thread count and with --threads 1. With --doc
the table goes into FILE between <!-- begin tool-table --> and
<!-- end tool-table -->.
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import tempfile
import time

from doc_tables import replace_between

KEYS = {"des": "0123456789abcdef", "idea": "000102030405060708090a0b0c0d0e0f",
        "aes": "000102030405060708090a0b0c0d0e0f", "rc4": "0102030405"}
TARGETS = {"des": 1.2, "idea": 1.2, "aes": 1.2, "rc4": 1.1}


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def time_coderc4(library, size):
    """CodeRC4 alone over `size` bytes already in memory, in one call."""
    lib = ctypes.CDLL(library)
    state = (ctypes.c_uint8 * 258)()
    key = bytes.fromhex(KEYS["rc4"])
    lib.MakeRC4Key(state, 0, key, 0, len(key))
    data = (ctypes.c_uint8 * size)()
    start = time.perf_counter()
    lib.CodeRC4(data, 0, size, state, 0)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kalvex")
    parser.add_argument("library")
    parser.add_argument("--doc")
    parser.add_argument("--size", type=int, default=1 << 30)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kalvex-bench-tool-", dir="/dev/shm")
    try:
        source, out = os.path.join(work, "in"), os.path.join(work, "out")
        with open(source, "wb") as f:
            left = args.size
            while left:
                n = min(left, 1 << 24)
                f.write(os.urandom(n))
                left -= n
        commands = {"cat": ["sh", "-c", 'cat "$0" > "$1"', source, out],
                    "openssl": ["openssl", "enc", "-aes-128-ecb", "-nopad", "-nosalt",
                                "-K", KEYS["aes"], "-in", source, "-out", out]}
        for cipher, key in KEYS.items():
            base = [args.kalvex, "encode", "--cipher", cipher, "--key", key, "--no-progress",
                    "--in", source, "--out", out, "--force"]
            commands[cipher] = base
            commands[cipher + "/1"] = base + ["--threads", "1"]
        best = {name: float("inf") for name in commands}
        best["CodeRC4"] = float("inf")
        for _ in range(3):
            for name, command in commands.items():
                best[name] = min(best[name], timed(command))
                os.unlink(out)
            best["CodeRC4"] = min(best["CodeRC4"], time_coderc4(args.library, args.size))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    cat, rc4_floor = best["cat"], max(best["cat"], best["CodeRC4"])
    gib = args.size / (1 << 30)
    lines = [f"{gib:g} GiB in /dev/shm, best of three, {os.cpu_count()} CPUs: `cat` "
             f"{cat:.2f} s, `openssl enc -aes-128-ecb -nopad` {best['openssl']:.2f} s, "
             f"the CodeRC4 export alone {best['CodeRC4']:.2f} s.", "",
             "| `kalvex encode` | seconds | `--threads 1` | against | ratio | target |",
             "|---|---|---|---|---|---|"]
    for cipher in KEYS:
        floor, against = (rc4_floor, "max(cat, CodeRC4)") if cipher == "rc4" else (cat, "cat")
        ratio = best[cipher] / floor
        extra = f"; {best[cipher] / best['openssl']:.2f} × openssl" if cipher == "aes" else ""
        lines.append(f"| `--cipher {cipher}` | {best[cipher]:.2f} | {best[cipher + '/1']:.2f} | "
                     f"{against} | {ratio:.2f}{extra} | ≤ {TARGETS[cipher]} "
                     f"{'met' if ratio <= TARGETS[cipher] else 'not met'} |")
    table = "\n".join(lines)
    print(table)
    if args.doc:
        replace_between(args.doc, "tool-table", table)


if __name__ == "__main__":
    main()
