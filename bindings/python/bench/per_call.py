# SPDX-License-Identifier: MIT
"""The per-call cost of the package's small functions beside that of
hashlib.sha256(b"x") in the same run: each call timed by timeit (the best
of seven repeats), printed as a Markdown table."""

import hashlib
import timeit

import kalvex

DES_KEY = bytes(8)
KEY = bytes(16)
CALLS = [
    ('`hashlib.sha256(b"x")`', 'sha256(b"x")'),
    ("`encode_aes`, 16 bytes", "kalvex.encode_aes(block16, KEY)"),
    ("`encode_aes`, 16 bytes in place", "kalvex.encode_aes(writable16, KEY)"),
    ("`decode_des`, 8 bytes", "kalvex.decode_des(block8, DES_KEY)"),
    ("`encode_idea`, 8 bytes", "kalvex.encode_idea(block8, KEY)"),
    ("`encode_des_ecb`, 1 KiB in place", "kalvex.encode_des_ecb(writable1k, DES_KEY)"),
    ("`encode_aes_ecb`, 1 KiB in place", "kalvex.encode_aes_ecb(writable1k, KEY)"),
]
NAMES = {"kalvex": kalvex, "sha256": hashlib.sha256, "KEY": KEY, "DES_KEY": DES_KEY,
         "block8": bytes(8), "block16": bytes(16), "writable16": bytearray(16),
         "writable1k": bytearray(1024)}


def per_call(statement):
    timer = timeit.Timer(statement, globals=NAMES)
    number, _ = timer.autorange()
    number = max(number, 10000)
    return min(timer.repeat(repeat=7, number=number)) / number


def main():
    times = [(label, per_call(statement)) for label, statement in CALLS]
    peer = times[0][1]
    print('| call | ns per call | × `hashlib.sha256(b"x")` |')
    print("|---|---|---|")
    for label, seconds in times:
        print(f"| {label} | {seconds * 1e9:.0f} | {seconds / peer:.2f} |")


if __name__ == "__main__":
    main()
