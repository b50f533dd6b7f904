# SPDX-License-Identifier: MIT
"""The kalvex tool end to end.

KALVEX is the tool, KALVEX_REFERENCE the oracle that codes the same bytes
with the C exports called directly (cli_reference.c).
"""
import os
import pty
import random
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

KALVEX = os.environ["KALVEX"]
REFERENCE = os.environ["KALVEX_REFERENCE"]

KEYS = {
    "des": "0123456789abcdef",
    "idea": "000102030405060708090a0b0c0d0e0f",
    "aes": "2b7e151628aed2a6abf7158809cf4f3c",
    "rc4": "0102030405",
}
# Sizes around the block sizes and across the tool's 1 MiB read chunk.
SIZES = [0, 1, 7, 8, 15, 16, 17, 1000, (1 << 20) + 13]


def run(args, data=b"", **kw):
    return subprocess.run([KALVEX] + args, input=data, capture_output=True, **kw)


def reference(mode, cipher, key, data, pieces=()):
    out = subprocess.run([REFERENCE, mode, cipher, key] + [str(p) for p in pieces],
                         input=data, capture_output=True, check=True)
    return out.stdout


def openssl_ecb(cipher, key, data):
    """OpenSSL's ECB (DES, AES) or RC4 over the whole blocks; the tail stays."""
    name = {"des": "des-ecb", "aes": "aes-128-ecb", "rc4": "rc4"}[cipher]
    block = {"des": 8, "aes": 16, "rc4": 1}[cipher]
    whole = len(data) // block * block
    out = subprocess.run(["openssl", "enc", "-" + name, "-K", key, "-nopad", "-nosalt",
                          "-provider", "legacy", "-provider", "default"],
                         input=data[:whole], capture_output=True, check=True).stdout
    return out + data[whole:]


def output_fd_open(pid, directory):
    """Whether process `pid` has a file open for writing in `directory` (the
    unnamed temporary file shows as '<directory>/#<inode> (deleted)')."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith(directory + "/"):
                return True
    except OSError:
        pass
    return False


class Workdir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kalvex-cli-")
        self.rng = random.Random(6)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def listing(self):
        return sorted(os.listdir(self.dir))


class RoundTrips(Workdir):
    def test_files_and_pipes_agree_with_the_exports(self):
        for cipher, key in KEYS.items():
            for size in SIZES:
                with self.subTest(cipher=cipher, size=size):
                    plain = self.rng.randbytes(size)
                    want = reference("encode", cipher, key, plain)
                    # Through pipes.
                    coded = run(["encode", "--cipher", cipher, "--key", key], plain)
                    self.assertEqual(coded.returncode, 0, coded.stderr)
                    self.assertEqual(coded.stdout, want)
                    # Through files, back again.
                    self.write("plain", plain)
                    self.write("coded", want)
                    done = run(["decode", "--cipher", cipher, "--key", key,
                                "--in", self.path("coded"), "--out", self.path("back")])
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stdout, b"")
                    self.assertEqual(self.read("back"), plain)
                    self.assertEqual(self.listing(), ["back", "coded", "plain"])
                    for name in ("back", "coded", "plain"):
                        os.unlink(self.path(name))

    def test_openssl_agrees_for_the_standard_ciphers(self):
        # OpenSSL's command line takes RC4 keys of 16 bytes only.
        for cipher, key in (("des", KEYS["des"]), ("aes", KEYS["aes"]), ("rc4", KEYS["aes"])):
            plain = self.rng.randbytes(100003)
            coded = run(["encode", "--cipher", cipher, "--key", key], plain)
            self.assertEqual(coded.stdout, openssl_ecb(cipher, key, plain), cipher)

    def test_trailing_partial_block_passes_through(self):
        plain = b"A" * 16 + b"tail!"
        for cipher, block in (("des", 8), ("idea", 8), ("aes", 16)):
            coded = run(["encode", "--cipher", cipher, "--key", KEYS[cipher]], plain).stdout
            self.assertEqual(coded[16:], b"tail!")
            self.assertNotEqual(coded[:16], plain[:16])
            self.assertEqual(coded[:block], coded[block:2 * block] if block == 8 else coded[:16])

    def test_uncoded_tail_is_warned_about_with_its_size(self):
        cases = [("des", 8), ("idea", 8), ("aes", 16), ("rc4", 1)]
        for cipher, block in cases:
            for size in (0, 1, 7, 8, 17, 33):
                for mode in ("encode", "decode"):
                    with self.subTest(cipher=cipher, size=size, mode=mode):
                        # --quiet: zeros decoded are random bytes, which decode would hint at.
                        quiet = ["--quiet"] if mode == "decode" else []
                        done = run([mode, "--cipher", cipher, "--key", KEYS[cipher]] + quiet, bytes(size))
                        self.assertEqual(done.returncode, 0, done.stderr)
                        tail = size % block
                        if tail == 0:
                            self.assertEqual(done.stderr, b"")
                            continue
                        what = "unencrypted" if mode == "encode" else "as it was" if tail == 1 else "as they were"
                        self.assertEqual(done.stderr.decode(), "kalvex: warning: the last %d byte%s (of %d) %s copied %s: "
                                         "%s codes whole %d-byte blocks only\n"
                                         % (tail, "" if tail == 1 else "s", size, "was" if tail == 1 else "were", what,
                                            cipher.upper(), block))

    def test_cipher_names_in_any_case(self):
        plain = self.rng.randbytes(40)
        for spelled in ("DES", "Idea", "aEs", "RC4"):
            with self.subTest(cipher=spelled):
                key = KEYS[spelled.lower()]
                done = run(["encode", "--cipher", spelled, "--key", key], plain)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, reference("encode", spelled.lower(), key, plain))

    def test_a_reader_that_stops_early_ends_the_run_quietly(self):
        # As `kalvex encode ... | head -c 64`: exit code 8, no message.
        self.write("big", bytes(8 << 20))
        with open(self.path("big"), "rb") as big:
            proc = subprocess.Popen([KALVEX, "encode", "--cipher", "rc4", "--key", "01"],
                                    stdin=big, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            proc.stdout.read(64)
            proc.stdout.close()
            self.assertEqual(proc.wait(60), 8)
        self.assertEqual(proc.stderr.read(), b"")
        proc.stderr.close()

    def test_rc4_pieces_reproduce_coderc4_call_by_call(self):
        pieces = [5, 0, 256, 1, 300000, 1048576, 3]
        plain = self.rng.randbytes(sum(pieces))
        want = reference("code", "rc4", KEYS["rc4"], plain, pieces)
        pieces_arg = ",".join(map(str, pieces))
        coded = run(["encode", "--cipher", "rc4", "--key", KEYS["rc4"], "--pieces", pieces_arg], plain)
        self.assertEqual(coded.returncode, 0, coded.stderr)
        self.assertEqual(coded.stdout, want)
        self.assertNotEqual(want, reference("code", "rc4", KEYS["rc4"], plain))
        back = run(["decode", "--cipher", "rc4", "--key", KEYS["rc4"], "--pieces", pieces_arg], want)
        self.assertEqual(back.stdout, plain)

    def test_key_file_and_key_from_stdin(self):
        self.write("key.hex", b"01 23 45 67\n89 AB CD EF\n")
        plain = self.rng.randbytes(64)
        want = reference("encode", "des", KEYS["des"], plain)
        self.write("plain", plain)
        by_file = run(["encode", "--cipher", "des", "--key-file", self.path("key.hex"),
                       "--in", self.path("plain")])
        self.assertEqual(by_file.stdout, want)
        by_stdin = run(["encode", "--cipher", "des", "--key-file", "-",
                        "--in", self.path("plain")], b"0123456789abcdef\n")
        self.assertEqual(by_stdin.stdout, want)

    def test_force_replaces_and_symlink_target_is_replaced_through_the_link(self):
        self.write("plain", b"12345678")
        self.write("old", b"old contents")
        os.symlink("old", self.path("link"))
        done = run(["encode", "--cipher", "des", "--key", KEYS["des"], "--in",
                    self.path("plain"), "--out", self.path("link"), "--force"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(self.read("old"), reference("encode", "des", KEYS["des"], b"12345678"))

    def test_device_output_is_written_not_replaced(self):
        done = run(["encode", "--cipher", "rc4", "--key", "01", "--out", "/dev/null"], b"x" * 100)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.isfile("/dev/null"))


class Errors(Workdir):
    def check(self, args, code, message, data=b"", listing=None):
        done = run(args, data)
        self.assertEqual(done.returncode, code, done.stderr)
        self.assertIn(message, done.stderr.decode())
        self.assertEqual(done.stdout, b"")
        if listing is not None:
            self.assertEqual(self.listing(), listing)
        return done

    def test_each_error_has_its_message_and_exit_code(self):
        self.write("in", b"0123456789abcdef0123")
        self.write("exists", b"keep me")
        os.mkdir(self.path("dir"))
        i, o = self.path("in"), self.path("out")
        des = ["encode", "--cipher", "des", "--in", i, "--out", o]
        cases = [
            (des + ["--key", "0123456789abcdeg"], 3, "--key: character 16 is not a hex digit"),
            (des + ["--key", "0123456789abcde"], 3, "--key: odd number of hex digits"),
            (des + ["--key", "0 123456789abcdef"], 3, "--key: character 2 splits a byte"),
            (des + ["--key", "0123456789"], 4, "DES key: needs 8 bytes, got 5"),
            (["encode", "--cipher", "idea", "--key", "00", "--in", i, "--out", o], 4,
             "IDEA key: needs 16 bytes, got 1"),
            (["encode", "--cipher", "aes", "--key", KEYS["des"], "--in", i, "--out", o], 4,
             "AES key: needs 16 bytes, got 8"),
            (["encode", "--cipher", "rc4", "--key", "", "--in", i, "--out", o], 4,
             "RC4 key: needs 1 to 256 bytes, got 0"),
            (["encode", "--cipher", "rc4", "--key", "ab" * 257, "--in", i, "--out", o], 4,
             "RC4 key: needs 1 to 256 bytes, got 257"),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", self.path("nope"),
              "--out", o], 5, "cannot open input '%s': No such file or directory" % self.path("nope")),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", self.path("dir"),
              "--out", o], 5, "Is a directory"),
            (["encode", "--cipher", "des", "--key-file", self.path("nokey"), "--in", i,
              "--out", o], 5, "cannot open key file"),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", i, "--out",
              self.path("exists")], 6, "exists (use --force to replace it)"),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", i, "--out", i,
              "--force"], 7, "is the input"),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", i, "--out",
              self.path("missing/out")], 8, "cannot create a temporary file beside"),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", i, "--out",
              self.path("dir"), "--force"], 8, "is a directory"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "5,5", "--in", i,
              "--out", o], 9, "the pieces add up to 10 bytes but the input has 20"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "2147483648", "--in", i,
              "--out", o], 9, "one CodeRC4 call takes at most 2147483647"),
            (["encode", "--cipher", "des", "--key", "01", "--pieces", "5", "--in", i], 2,
             "--pieces is for --cipher rc4 only"),
            (["encode", "--cipher", "des3", "--key", "01"], 2, "des3 not in {des,idea,aes,rc4}"),
            (["encode", "--key", "01"], 2, "--cipher is required"),
            (["encode", "--cipher", "des"], 2, "give the key with --key HEX or --key-file FILE"),
            (["encode", "--cipher", "des", "--key", "01", "--key-file", i], 2, "excludes"),
            (["frobnicate"], 2, "unknown command 'frobnicate'"),
            ([], 2, "A subcommand is required"),
            (["encode", "--cipher", "des", "--key-file", "-"], 2, "cannot both be standard input"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "3,-3"], 2,
             "--pieces: piece 2 is '-3', not a length in bytes (give whole numbers of bytes separated by commas"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "10,x"], 2,
             "--pieces: piece 2 is 'x', not a length in bytes"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "4.5"], 2,
             "--pieces: piece 1 is '4.5', not a length in bytes"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "1" * 30], 2,
             "--pieces: piece 1 (%s bytes) is far longer than any input" % ("1" * 30)),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                self.check(args, code, message, listing=["dir", "exists", "in"])
                self.assertEqual(self.read("exists"), b"keep me")

    def test_pieces_shorter_than_a_piped_input_leave_no_output(self):
        args = ["encode", "--cipher", "rc4", "--key", "01", "--out", self.path("out")]
        self.check(args + ["--pieces", "3,4"], 9,
                   "the input is longer than the pieces, which add up to 7 bytes",
                   data=b"x" * 2000000, listing=[])
        self.check(args + ["--pieces", "3,4000"], 9,
                   "the pieces add up to 4003 bytes but the input has 20", data=b"x" * 20,
                   listing=[])

    def test_output_that_is_the_input_through_a_hard_link_or_stdout(self):
        self.write("in", b"x" * 64)
        os.link(self.path("in"), self.path("alias"))
        self.check(["encode", "--cipher", "des", "--key", KEYS["des"], "--in", self.path("in"),
                    "--out", self.path("alias"), "--force"], 7, "is the input")
        with open(self.path("in"), "ab") as appended:
            done = subprocess.run([KALVEX, "encode", "--cipher", "des", "--key", KEYS["des"],
                                   "--in", self.path("in")], stdout=appended,
                                  stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 7)
        self.assertIn(b"standard output is the input", done.stderr)
        self.assertEqual(self.read("in"), b"x" * 64)

    def test_keys_are_never_printed(self):
        secret = "0badc0ffee0ddf00d5"  # 9 bytes: the wrong length for DES
        for args in (["--key", secret], ["--key", secret + "zz"], ["--key", secret[:-1]]):
            done = run(["encode", "--cipher", "des"] + args, b"12345678")
            self.assertNotEqual(done.returncode, 0)
            self.assertNotIn(secret[:12], done.stderr.decode())

    def test_interrupted_run_leaves_no_file_and_hides_the_key(self):
        out = self.path("out")
        proc = subprocess.Popen([KALVEX, "encode", "--cipher", "rc4", "--key", "c0ffee",
                                 "--out", out], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(b"x" * 100)
        proc.stdin.flush()
        deadline = time.time() + 10
        while not output_fd_open(proc.pid, self.dir) and time.time() < deadline:
            time.sleep(0.01)
        self.assertTrue(output_fd_open(proc.pid, self.dir))
        with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
            self.assertNotIn(b"c0ffee", f.read())
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        proc.stdin.close()
        proc.stderr.close()
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertEqual(self.listing(), [])

    def test_a_write_error_leaves_no_file(self):
        # /dev/full takes no byte: standard output fails, and so must the tool.
        with open("/dev/full", "wb") as full:
            done = subprocess.run([KALVEX, "encode", "--cipher", "rc4", "--key", "01"],
                                  input=b"x" * 10, stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 8)
        self.assertIn(b"cannot write standard output: No space left on device", done.stderr)


class Terminal(Workdir):
    def spawn_on_pty(self, args, stdin_data=None, typed=None):
        """Runs the tool with standard error (and with `typed`, standard input)
        on a pseudo-terminal; returns (exit code, stdout, what the terminal got)."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([KALVEX] + args, stdout=subprocess.PIPE, stderr=slave,
                                stdin=slave if typed is not None else subprocess.DEVNULL)
        os.close(slave)
        seen = b""
        # `typed`: one line, or a list of lines each typed at its own prompt.
        for count, line in enumerate([typed] if isinstance(typed, bytes) else typed or [], 1):
            while seen.count(b"Key (hex): ") < count:
                seen += os.read(master, 1024)
            time.sleep(0.2)  # let the tool turn echo off (TCSAFLUSH)
            os.write(master, line)
        stdout = proc.stdout.read()
        proc.stdout.close()
        proc.wait(60)
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        return proc.returncode, stdout, seen

    def test_progress_bar_for_a_large_input_on_a_terminal_only(self):
        big = self.path("big")
        with open(big, "wb") as f:
            f.truncate(80 << 20)
        args = ["encode", "--cipher", "rc4", "--key", "01", "--in", big, "--out", self.path("o")]
        code, _, seen = self.spawn_on_pty(args)
        self.assertEqual(code, 0)
        self.assertIn(b"100%", seen)
        self.assertIn(b"80.0 MiB of 80.0 MiB", seen)
        quiet = run(args[:-1] + [self.path("o2")])
        self.assertEqual(quiet.stderr, b"")
        code, _, seen = self.spawn_on_pty(args[:-1] + [self.path("o3"), "--no-progress"])
        self.assertEqual((code, seen), (0, b""))

    def test_key_typed_on_a_terminal_is_not_echoed(self):
        self.write("plain", b"12345678")
        code, stdout, seen = self.spawn_on_pty(
            ["decode", "--cipher", "des", "--key-file", "-", "--in", self.path("plain")],
            typed=b"0123456789abcdef\n")
        self.assertEqual(code, 0, seen)
        self.assertEqual(stdout, reference("decode", "des", KEYS["des"], b"12345678"))
        self.assertNotIn(b"0123456789", seen)
        self.assertEqual(seen.count(b"Key (hex): "), 1)

    def test_encoding_asks_for_a_typed_key_twice(self):
        self.write("plain", b"12345678")
        args = ["encode", "--cipher", "des", "--key-file", "-", "--in", self.path("plain"),
                "--out", self.path("coded")]
        code, _, seen = self.spawn_on_pty(args, typed=[b"0123456789abcdef\n", b"01 23 45 67 89 ab cd ef\n"])
        self.assertEqual(code, 0, seen)
        self.assertEqual(seen.count(b"Key (hex): "), 2)
        self.assertIn(b"again to confirm", seen)
        self.assertEqual(self.read("coded"), reference("encode", "des", KEYS["des"], b"12345678"))
        self.assertNotIn(b"0123456789", seen)
        os.remove(self.path("coded"))
        code, _, seen = self.spawn_on_pty(args, typed=[b"0123456789abcdef\n", b"0123456789abcdee\n"])
        self.assertEqual(code, 2, seen)
        self.assertIn(b"the two keys typed differ; nothing was encoded", seen)
        self.assertNotIn(b"0123456789", seen)
        self.assertEqual(self.listing(), ["plain"])


class OtherCommands(unittest.TestCase):
    def test_subkeys_print_the_tables_of_makeideakey(self):
        key = "00112233445566778899aabbccddeeff"
        for flag, mode in (([], "enc"), (["--decrypt"], "dec")):
            done = run(["subkeys", "--key", key, "--format", "hex"] + flag)
            self.assertEqual(done.returncode, 0)
            self.assertEqual(done.stdout, reference("subkeys", mode, key, b""))
            table = run(["subkeys", "--key", key] + flag).stdout.decode().splitlines()
            self.assertEqual(len(table), 10)
            words = [w for line in table[1:] for w in line.split(":")[1].split()]
            raw = bytes.fromhex(done.stdout.decode())
            self.assertEqual(words, ["%04x" % (raw[2 * k] | raw[2 * k + 1] << 8)
                                     for k in range(52)])
        self.assertEqual(run(["subkeys", "--key", "0011"]).returncode, 4)

    def test_selftest_help_and_version(self):
        selftest = run(["selftest"])
        self.assertEqual(selftest.returncode, 0)
        self.assertIn(b"selftest passed", selftest.stdout)
        helptext = run(["--help"])
        self.assertEqual(helptext.returncode, 0)
        for word in (b"encode", b"decode", b"subkeys", b"selftest", b"Examples:", b"Exit codes"):
            self.assertIn(word, helptext.stdout)
        self.assertLessEqual(len(helptext.stdout.splitlines()[0]), 80)
        examples = helptext.stdout.decode().split("Examples:\n")[1].split("\n\n")[0]
        self.assertIn("kalvex encode --cipher des --key-file my.key", examples)
        self.assertRegex(run(["--version"]).stdout.decode(), r"^kalvex \d+\.\d+\.\d+\n$")

    def test_selftest_names_the_backends_the_mask_leaves(self):
        # With every x86 and aarch64 feature cleared each family runs its
        # fallback, and the known answers still hold.
        env = dict(os.environ, KALVEX_CLEAR_CPU="sse2,aesni,ssse3,avx2,bmi2,avx512f,neon,aes")
        done = run(["selftest"], env=env)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"selftest passed", done.stdout)
        self.assertIn(b"backends: AES bitsliced, DES table (single blocks) and table (arrays), "
                      b"IDEA prepared, RC4 unrolled", done.stdout)
        # An unknown name changes nothing.
        plain = run(["selftest"]).stdout.splitlines()[0]
        env["KALVEX_CLEAR_CPU"] = "no-such-feature"
        self.assertEqual(run(["selftest"], env=env).stdout.splitlines()[0], plain)


if __name__ == "__main__":
    unittest.main()
