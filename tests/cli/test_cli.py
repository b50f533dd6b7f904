# SPDX-License-Identifier: MIT
"""The kalvex tool end to end.

KALVEX is the tool, KALVEX_REFERENCE the oracle that codes the same bytes
with the C exports called directly (cli_reference.c).
"""
import itertools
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

# The tool's temporary file: unnamed (O_TMPFILE), and the named fallback
# taken where a file system refuses unnamed files (forced by a preloaded
# library that refuses them everywhere).
# A sanitizer runtime linked as a shared object insists on coming first among
# the preloaded libraries; the order does not matter here.
TEMPORARIES = [("unnamed", None),
               ("named", dict(os.environ, LD_PRELOAD=os.environ["KALVEX_REFUSE_UNNAMED"],
                              ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                              ":verify_asan_link_order=0"))]


def run(args, data=b"", **kw):
    return subprocess.run([KALVEX] + args, input=data, capture_output=True, **kw)


def reference(mode, cipher, key, data, pieces=(), pieces_file=None):
    pieces = ["@" + pieces_file] if pieces_file else [str(p) for p in pieces]
    out = subprocess.run([REFERENCE, mode, cipher, key] + pieces,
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


def drain(master):
    """What a pseudo-terminal's other side has been sent and not yet read;
    closes it."""
    seen = b""
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    return seen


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
    def check(self, args, code, message, data=b"", listing=None, env=None):
        done = run(args, data, env=env)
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
              self.path("missing/out")], 8,
             "the output's folder '%s' does not exist" % self.path("missing")),
            (["encode", "--cipher", "des", "--key", KEYS["des"], "--in", i, "--out",
              self.path("in/out")], 8, "the output's folder '%s' is not a folder" % i),
            (["encode", "--cipher", "des", "--strict", "--key", KEYS["des"], "--in", i,
              "--out", o], 11, "--strict: the input (20 bytes) ends in a partial 8-byte block; "
             "its last 4 bytes would stay unencrypted and were not written"),
            (["decode", "--cipher", "aes", "--strict", "--key", KEYS["aes"], "--in", i,
              "--out", o], 11, "its last 4 bytes were never encrypted"),
            (["encode", "--cipher", "rc4", "--key", "01", "--piece-size", "2147483648", "--in",
              i, "--out", o], 9, "--piece-size: a piece has 2147483648 bytes; one CodeRC4 call "
             "takes at most 2147483647"),
            (["encode", "--cipher", "rc4", "--key", "01", "--piece-size", "0", "--in", i,
              "--out", o], 2, "--piece-size: a piece has at least 1 byte"),
            (["encode", "--cipher", "rc4", "--key", "01", "--piece-size", "4k", "--in", i], 2,
             "--piece-size is '4k', not a length in bytes"),
            (["encode", "--cipher", "aes", "--key", KEYS["aes"], "--piece-size", "4"], 2,
             "--piece-size is for --cipher rc4 only"),
            (["encode", "--cipher", "idea", "--key", KEYS["idea"], "--pieces-file", i], 2,
             "--pieces-file is for --cipher rc4 only"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces", "20", "--piece-size",
              "4"], 2, "excludes"),
            (["encode", "--cipher", "rc4", "--key", "01", "--pieces-file", self.path("nope"),
              "--in", i], 5, "cannot open pieces file '%s'" % self.path("nope")),
            (["encode", "--cipher", "rc4", "--key", "01", "--key-format", "raw", "--in", i], 2,
             "--key-format raw is for --key-file (--key takes hex)"),
            (["encode", "--cipher", "rc4", "--key", "01", "--key-format", "base64"], 2,
             "base64 not in {hex,raw}"),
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
        # Empty fields, which the option parser's own splitting would drop.
        cases += [(["encode", "--cipher", "rc4", "--key", "01", "--pieces", text], 2,
                   "--pieces: piece %d is empty (give whole numbers of bytes separated by commas"
                   % piece) for text, piece in (("10,,10", 2), ("10,10,", 3), (",20", 1), ("", 1))]
        for args, code, message in cases:
            with self.subTest(args=args):
                self.check(args, code, message, listing=["dir", "exists", "in"])
                self.assertEqual(self.read("exists"), b"keep me")

    def test_a_bad_key_names_the_forms_a_key_may_take(self):
        self.write("key", b"01 23 45 67 89 ab cd eg\n")
        for args in (["--key", "0123456789abcdeg"], ["--key", "0x0123456789abcde"],
                     ["--key-file", self.path("key")]):
            with self.subTest(args=args):
                done = self.check(["encode", "--cipher", "des"] + args, 3, "a key is hex digits")
                self.assertIn("0x0123456789ABCDEF or 01:23:45:67:89:ab:cd:ef", done.stderr.decode())
                self.assertIn("--key-format raw", done.stderr.decode())

    def test_a_key_or_pieces_file_that_is_the_piped_input_is_refused(self):
        # Reading the key (or the lengths) from the pipe would eat the data.
        self.write("in", b"12345678" * 4)
        names = ["/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"]
        for name, option, stdin in itertools.product(names, ("--key-file", "--pieces-file"),
                                                      ("pipe", "file")):
            with self.subTest(name=name, option=option, stdin=stdin):
                args = ["encode", "--cipher", "rc4", "--out", self.path("out")]
                args += ["--key-file", name] if option == "--key-file" else \
                    ["--key", "01", "--pieces-file", name]
                if stdin == "pipe":
                    done = run(args, b"0102030405\n" + b"x" * 100)
                else:
                    with open(self.path("in"), "rb") as f:
                        done = subprocess.run([KALVEX] + args, stdin=f, capture_output=True)
                self.assertEqual(done.returncode, 2, done.stderr)
                what = "key" if option == "--key-file" else "pieces"
                self.assertIn("the %s file and the input cannot both be standard input" % what,
                              done.stderr.decode())
                self.assertEqual(self.listing(), ["in"])

    def test_pieces_shorter_than_a_piped_input_leave_no_output(self):
        args = ["encode", "--cipher", "rc4", "--key", "01", "--out", self.path("out")]
        for temporary, env in TEMPORARIES:
            with self.subTest(temporary=temporary):
                self.check(args + ["--pieces", "3,4"], 9,
                           "the input is longer than the pieces, which add up to 7 bytes",
                           data=b"x" * 2000000, listing=[], env=env)
                self.check(args + ["--pieces", "3,4000"], 9,
                           "the pieces add up to 4003 bytes but the input has 20", data=b"x" * 20,
                           listing=[], env=env)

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


class LegacyKeys(Workdir):
    """The key forms legacy hosts write: all give the same key."""

    def test_every_form_of_a_key_codes_alike(self):
        plain = self.rng.randbytes(64)
        want = reference("encode", "des", KEYS["des"], plain)
        self.write("plain", plain)
        given = ["0x0123456789abcdef", "0X0123456789ABCDEF", "01:23:45:67:89:ab:cd:ef",
                 "01-23-45-67-89-AB-CD-EF", "0x01 0x23 0x45 0x67 0x89 0xab 0xcd 0xef",
                 "0123 4567\t89ab cdef"]
        files = [b"\xef\xbb\xbf0123456789ABCDEF\r\n",  # Notepad: byte-order mark, CRLF
                 b"01:23:45:67\r\n89:AB:CD:EF\r\n", b"0x0123456789abcdef\n"]
        cases = [["--key", text] for text in given]
        for k, text in enumerate(files):
            cases.append(["--key-file", self.write("key%d" % k, text)])
        cases.append(["--key-file", self.write("raw", bytes.fromhex(KEYS["des"])),
                      "--key-format", "raw"])
        for args in cases:
            with self.subTest(args=args):
                done = run(["encode", "--cipher", "des", "--in", self.path("plain")] + args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, want)

    def test_a_raw_key_is_the_files_bytes_newlines_and_all(self):
        # Bytes a hex reader would skip or refuse are key bytes here.
        key = b"\n\r \xef\xbb\xbf0x:-" + bytes(range(256))[:200]
        plain = self.rng.randbytes(300)
        self.write("plain", plain)
        by_file = run(["encode", "--cipher", "rc4", "--key-file", self.write("raw", key),
                       "--key-format", "raw", "--in", self.path("plain")])
        self.assertEqual(by_file.returncode, 0, by_file.stderr)
        self.assertEqual(by_file.stdout, reference("encode", "rc4", key.hex(), plain))
        by_pipe = run(["encode", "--cipher", "rc4", "--key-file", "-", "--key-format", "raw",
                       "--in", self.path("plain")], key)
        self.assertEqual(by_pipe.stdout, by_file.stdout)
        too_long = run(["encode", "--cipher", "rc4", "--key-file", self.write("long", key * 2),
                        "--key-format", "raw", "--in", self.path("plain")])
        self.assertEqual(too_long.returncode, 4)
        self.assertIn(b"RC4 key: needs 1 to 256 bytes, got 420", too_long.stderr)


class ManyPieces(Workdir):
    def test_a_pieces_file_takes_more_lengths_than_a_command_line(self):
        # 80,000 lengths overflow the argument list; from a file they do not.
        lengths = [self.rng.choice((0, 1, 2, 7, 255, 256, 300)) for _ in range(80000)]
        plain = self.rng.randbytes(sum(lengths))
        self.write("plain", plain)
        with open(self.path("oracle"), "w") as f:
            f.write(" ".join(map(str, lengths)))
        want = reference("code", "rc4", KEYS["rc4"], plain, pieces_file=self.path("oracle"))
        self.assertNotEqual(want, reference("code", "rc4", KEYS["rc4"], plain))
        # Commas, blanks, newlines, CRLF and a byte-order mark, as editors write.
        text = ""
        for k, n in enumerate(lengths):
            text += str(n) + ("," if k % 3 == 0 else " " if k % 3 == 1 else "\r\n")
        pieces = self.write("pieces", b"\xef\xbb\xbf" + text.rstrip(",").encode())
        for mode in ("encode", "decode"):
            with self.subTest(mode=mode):
                done = run([mode, "--cipher", "rc4", "--key", KEYS["rc4"], "--pieces-file", pieces,
                            "--in", self.path("plain")])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, want)

    def test_pieces_file_errors(self):
        cases = [(b"10,,20", ": line 1 has a comma with no length before it"),
                 (b"10,\n,20", ": line 2 has a comma with no length before it"),
                 (b"10,20,\n", " ends with a comma and no length after it"),
                 (b"10 x 20", ": piece 2 is 'x', not a length in bytes"),
                 (b"10 -3", ": piece 2 is '-3', not a length in bytes"),
                 (b" \r\n", " holds no lengths"),
                 (b"", " holds no lengths")]
        for text, message in cases:
            with self.subTest(text=text):
                pieces = self.write("pieces", text)
                done = run(["encode", "--cipher", "rc4", "--key", "01", "--pieces-file", pieces],
                           b"x" * 30)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("pieces file '%s'%s" % (pieces, message), done.stderr.decode())
                self.assertEqual(done.stdout, b"")
        pieces = self.write("pieces", b"10 2147483648 10")
        done = run(["encode", "--cipher", "rc4", "--key", "01", "--pieces-file", pieces,
                    "--in", pieces])
        self.assertEqual(done.returncode, 9)
        self.assertIn(b"piece 2 has 2147483648 bytes; one CodeRC4 call takes at most", done.stderr)

    def test_piece_size_restarts_every_n_bytes_and_the_last_takes_the_rest(self):
        for size, n in ((0, 5), (4, 5), (5, 5), (23, 5), ((1 << 20) + 77, 4096),
                        ((2 << 20) + 1, 1 << 20), (3000, 1)):
            with self.subTest(size=size, n=n):
                plain = self.rng.randbytes(size)
                pieces = [n] * (size // n) + ([size % n] if size % n else [])
                want = reference("code", "rc4", KEYS["rc4"], plain, pieces)
                done = run(["encode", "--cipher", "rc4", "--key", KEYS["rc4"], "--piece-size",
                            str(n)], plain)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, want)


class Threads(Workdir):
    # 1 MiB chunks coded in 256 KiB slices, six in flight: 9 MiB and a
    # partial block span several chunks, slices and rounds of the six
    # buffers at every count, and 1 is the serial loop.
    def test_every_thread_count_codes_the_bytes_of_the_exports(self):
        plain = self.rng.randbytes((9 << 20) + 13)
        self.write("in", plain)
        for cipher, key in KEYS.items():
            want = reference("encode", cipher, key, plain)
            for threads in ("1", "2", "3", "8"):
                with self.subTest(cipher=cipher, threads=threads):
                    done = run(["encode", "--cipher", cipher, "--key", key, "--threads", threads,
                                "--in", self.path("in"), "--out", self.path("out"), "--force"])
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(self.read("out"), want)

    def test_rc4_pieces_across_chunks_and_their_errors(self):
        plain = self.rng.randbytes((5 << 20) + 3)
        pieces = [(3 << 20) + 1, 1, (2 << 20) + 1]
        want = reference("code", "rc4", KEYS["rc4"], plain, pieces)
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                rc4 = ["decode", "--cipher", "rc4", "--key", KEYS["rc4"], "--threads", threads,
                       "--quiet"]
                done = run(rc4 + ["--pieces", ",".join(map(str, pieces))], plain)
                self.assertEqual((done.returncode, done.stdout), (0, want), done.stderr)
                # Pieces short of a piped input: the error after the bytes they cover.
                short = run(rc4 + ["--pieces", str(1 << 20)], plain)
                self.assertEqual(short.returncode, 9, short.stderr)
                self.assertIn(b"longer than the pieces", short.stderr)
                self.assertEqual(short.stdout, reference(
                    "code", "rc4", KEYS["rc4"], plain[:1 << 20], [1 << 20]))

    def test_a_thread_count_is_a_positive_number(self):
        self.write("in", b"x" * 64)
        args = ["encode", "--cipher", "des", "--key", KEYS["des"], "--in", self.path("in"),
                "--out", self.path("out")]
        for bad in ("0", "-1", "two", "", "99999"):
            with self.subTest(bad=bad):
                done = run(args + ["--threads", bad])
                self.assertEqual(done.returncode, 2, done.stderr)
                done = run(args, env=dict(os.environ, KALVEX_THREADS=bad or "0"))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b"KALVEX_THREADS", done.stderr)
                self.assertEqual(self.listing(), ["in"])


class Strict(Workdir):
    def test_strict_refuses_a_partial_block_and_never_writes_it(self):
        # Through a pipe the length shows only at the end: the whole blocks
        # before have gone to standard output, the clear tail never does.
        for (temporary, env), cipher, size in itertools.product(
                TEMPORARIES, ("des", "idea", "aes"), (7, 23, (1 << 20) + 9)):
            with self.subTest(temporary=temporary, cipher=cipher, size=size):
                block = 16 if cipher == "aes" else 8
                plain = self.rng.randbytes(size)
                args = ["encode", "--cipher", cipher, "--key", KEYS[cipher], "--strict"]
                piped = run(args, plain, env=env)
                self.assertEqual(piped.returncode, 11, piped.stderr)
                self.assertIn("--strict: the input (%d bytes) ends in a partial %d-byte block"
                              % (size, block), piped.stderr.decode())
                whole = size - size % block
                self.assertEqual(piped.stdout, reference("encode", cipher, KEYS[cipher],
                                                         plain)[:whole])
                self.write("old", b"old output")
                into_file = run(args + ["--out", self.path("old"), "--force"], plain, env=env)
                self.assertEqual(into_file.returncode, 11)
                self.assertEqual(self.listing(), ["old"])
                self.assertEqual(self.read("old"), b"old output")
        for cipher, size in (("des", 16), ("aes", 32), ("rc4", 7)):
            with self.subTest(cipher=cipher, size=size):
                plain = self.rng.randbytes(size)
                done = run(["decode", "--cipher", cipher, "--key", KEYS[cipher], "--strict"],
                           plain)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, reference("decode" if cipher != "rc4" else "code",
                                                        cipher, KEYS[cipher], plain))


class DanglingLink(Workdir):
    def test_force_replaces_a_link_to_nothing_with_the_file(self):
        self.write("plain", b"12345678")
        want = reference("encode", "des", KEYS["des"], b"12345678")
        args = ["encode", "--cipher", "des", "--key", KEYS["des"], "--in", self.path("plain"),
                "--out", self.path("link")]
        for temporary, env in TEMPORARIES:
            with self.subTest(temporary=temporary):
                os.symlink("gone/nowhere", self.path("link"))
                refused = run(args, env=env)
                self.assertEqual(refused.returncode, 6)
                self.assertIn(b"a symbolic link to nothing (use --force to replace it)",
                              refused.stderr)
                done = run(args + ["--force"], env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertFalse(os.path.islink(self.path("link")))
                self.assertEqual(self.read("link"), want)
                self.assertEqual(self.listing(), ["link", "plain"])
                os.unlink(self.path("link"))


class Messages(Workdir):
    def test_a_file_named_without_in_or_out_is_answered_with_them(self):
        self.write("in.bin", b"12345678")
        done = run(["encode", "--cipher", "des", "--key", KEYS["des"], self.path("in.bin"),
                    self.path("out.bin")])
        self.assertEqual(done.returncode, 2)
        message = done.stderr.decode()
        self.assertIn("unexpected argument (not shown, as it may be a key", message)
        self.assertIn("the input with --in FILE and the output with --out FILE", message)
        self.assertNotIn("in.bin", message)

    def test_coded_bytes_go_to_a_terminal_only_when_asked_for(self):
        for out, code in (([], 2), (["--out", "-"], 0)):
            with self.subTest(out=out):
                master, slave = pty.openpty()
                done = subprocess.run([KALVEX, "encode", "--cipher", "rc4", "--key", "01"] + out,
                                      input=b"secret", stdout=slave, stderr=subprocess.PIPE)
                os.close(slave)
                seen = drain(master)
                self.assertEqual(done.returncode, code, done.stderr)
                if code:
                    self.assertIn(b"standard output is a terminal: give --out FILE (or --out -",
                                  done.stderr)
                    self.assertEqual(seen, b"")
                else:
                    self.assertEqual(len(seen), 6)

    def test_each_command_help_shows_its_own_options_and_examples(self):
        top = run(["--help"]).stdout.decode()
        self.assertIn("Exit codes:", top)
        for command, own, foreign in (
                ("encode", ["--strict", "--piece-size", "--key-format", "kalvex encode"],
                 ["kalvex decode", "kalvex subkeys", "--format"]),
                ("decode", ["--pieces-file", "--key-format", "kalvex decode"],
                 ["kalvex encode", "kalvex subkeys", "--format"]),
                ("subkeys", ["--decrypt", "--format", "kalvex subkeys"],
                 ["kalvex encode", "kalvex decode", "--pieces"]),
                ("selftest", [], ["kalvex encode", "--cipher"])):
            with self.subTest(command=command):
                done = run([command, "--help"])
                self.assertEqual(done.returncode, 0)
                text = done.stdout.decode()
                for word in own:
                    self.assertIn(word, text)
                for word in foreign + ["130 interrupted", "0   success"]:
                    self.assertNotIn(word, text)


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
        return proc.returncode, stdout, seen + drain(master)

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
