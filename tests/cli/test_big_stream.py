# SPDX-License-Identifier: MIT
"""A 3 GiB input streamed through the tool in bounded memory, and an RC4
piece as long as one CodeRC4 call can take.

The inputs are sparse files (no disk space used). The tool's RC4 output, one
CodeRC4 call's worth of keystream continued past the 2 GiB a single call can
take, is compared chunk by chunk with OpenSSL's RC4 over the same input, and
the tool's peak resident memory (from wait4) must stay under 64 MiB. Then
--pieces 2147483647,1 over 2 GiB: the first piece, of the largest length a
call takes, must be OpenSSL's stream, and the one byte after it is the
second piece's.
"""
import os
import subprocess
import sys
import tempfile
import time

KALVEX = os.environ["KALVEX"]
SIZE = 3 << 30
KEY = "000102030405060708090a0b0c0d0e0f"  # 16 bytes: OpenSSL's RC4 key size
LIMIT_KIB = 64 << 10
CHUNK = 1 << 20


def openssl_rc4(path):
    return subprocess.Popen(["openssl", "enc", "-rc4", "-K", KEY, "-nosalt",
                             "-provider", "legacy", "-provider", "default", "-in", path],
                            stdout=subprocess.PIPE)


def longest_piece(tmp):
    longest = (1 << 31) - 1
    sparse = os.path.join(tmp, "two-gib")
    with open(sparse, "wb") as f:
        f.truncate(longest + 1)
    tool = subprocess.Popen([KALVEX, "encode", "--cipher", "rc4", "--key", KEY, "--in", sparse,
                             "--pieces", "%d,1" % longest], stdout=subprocess.PIPE)
    oracle = openssl_rc4(sparse)
    compared = 0
    while True:
        got = tool.stdout.read(CHUNK)
        want = oracle.stdout.read(CHUNK)
        if len(got) != len(want):
            print("the piece of %d bytes: %d bytes from kalvex, %d from openssl at byte %d"
                  % (longest, len(got), len(want), compared))
            return 1
        if not got:
            break
        # The first piece's bytes; the last one is the second piece's, its
        # indices restarted over the carried state.
        first = max(0, min(len(got), longest - compared))
        if got[:first] != want[:first]:
            print("the piece of %d bytes: outputs differ in the chunk at byte %d"
                  % (longest, compared))
            return 1
        compared += len(got)
    tool.stdout.close()
    oracle.stdout.close()
    if tool.wait() != 0 or oracle.wait() != 0 or compared != longest + 1:
        print("the piece of %d bytes: exit codes kalvex %d, openssl %d, %d bytes"
              % (longest, tool.returncode, oracle.returncode, compared))
        return 1
    print("a piece of %d bytes and one of 1 byte: the first as OpenSSL's stream" % longest)
    return 0


def main():
    with tempfile.TemporaryDirectory(prefix="kalvex-big-") as tmp:
        sparse = os.path.join(tmp, "input")
        with open(sparse, "wb") as f:
            f.truncate(SIZE)
        start = time.monotonic()
        tool = subprocess.Popen([KALVEX, "encode", "--cipher", "rc4", "--key", KEY,
                                 "--in", sparse], stdout=subprocess.PIPE)
        oracle = openssl_rc4(sparse)
        compared = 0
        while True:
            got = tool.stdout.read(CHUNK)
            want = oracle.stdout.read(CHUNK)
            if got != want:
                print("outputs differ in the chunk at byte %d" % compared)
                return 1
            if not got:
                break
            compared += len(got)
        _, status, usage = os.wait4(tool.pid, 0)
        elapsed = time.monotonic() - start
        tool.returncode = os.waitstatus_to_exitcode(status)
        oracle.wait()
        tool.stdout.close()
        oracle.stdout.close()
        print("streamed %d bytes in %.1f s, peak RSS %d KiB" % (compared, elapsed,
                                                               usage.ru_maxrss))
        if tool.returncode != 0 or oracle.returncode != 0:
            print("exit codes: kalvex %d, openssl %d" % (tool.returncode, oracle.returncode))
            return 1
        if compared != SIZE:
            print("expected %d bytes" % SIZE)
            return 1
        if usage.ru_maxrss >= LIMIT_KIB:
            print("peak RSS above %d KiB" % LIMIT_KIB)
            return 1
        os.unlink(sparse)
        return longest_piece(tmp)


if __name__ == "__main__":
    sys.exit(main())
