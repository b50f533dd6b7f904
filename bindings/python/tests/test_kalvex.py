# SPDX-License-Identifier: MIT
"""Tests of the Python bindings against published vectors and the library's
own facts, run on an installed package (the native library is the copy the
package carries unless KALVEX_LIBRARY says otherwise).

KALVEX_OTHER_LIBRARY, when set, is a libkalvex.so.1 outside the package that
the explicit choice of a library is tried with."""

import array
import mmap
import os
import random
import subprocess
import sys
import textwrap
import threading
import unittest

import kalvex
import numpy  # python3-numpy, in scripts/packages/bindings.txt

DES_KEY = bytes.fromhex("0123456789abcdef")
IDEA_KEY = bytes.fromhex("00010002000300040005000600070008")
AES_KEY = bytes(range(16))


class PublishedVectors(unittest.TestCase):
    def test_block_ciphers(self):
        cases = [
            # (encode, decode, key, plaintext, ciphertext)
            (kalvex.encode_des, kalvex.decode_des, DES_KEY, b"Now is t", "3fa40e8a984d4815"),
            (kalvex.encode_des, kalvex.decode_des, bytes.fromhex("133457799bbcdff1"),
             bytes.fromhex("0123456789abcdef"), "85e813540f0ab405"),
            (kalvex.encode_aes, kalvex.decode_aes, AES_KEY,
             bytes.fromhex("00112233445566778899aabbccddeeff"), "69c4e0d86a7b0430d8cdb78070b4c55a"),
            (kalvex.encode_aes, kalvex.decode_aes, bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c"),
             bytes.fromhex("6bc1bee22e409f96e93d7e117393172a"), "3ad77bb40d7a3660a89ecaf32466ef97"),
            # IDEA with the library's own key schedule.
            (kalvex.encode_idea, kalvex.decode_idea, IDEA_KEY,
             bytes.fromhex("0000000100020003"), "7554f71d860e8508"),
        ]
        for encode, decode, key, plain, cipher in cases:
            with self.subTest(encode=encode.__name__, key=key.hex()):
                self.assertEqual(encode(plain, key).hex(), cipher)
                self.assertEqual(decode(bytes.fromhex(cipher), key), plain)

    def test_rc4_rfc6229(self):
        state = kalvex.make_rc4_key(bytes([1, 2, 3, 4, 5]))
        self.assertEqual(state.code(bytes(16)).hex(), "b2396305f03dc027ccc3524a0a1118a8")

    def test_idea_published_schedule_through_idea_block(self):
        # The published IDEA schedule (big-endian rotation), built here, run
        # through IdeaBlock, gives the published ciphertext.
        key = int.from_bytes(IDEA_KEY, "big")
        words = []
        while len(words) < 52:
            words += [(key >> (112 - 16 * j)) & 0xFFFF for j in range(8)]
            key = ((key << 25) | (key >> 103)) & ((1 << 128) - 1)
        table = kalvex.IdeaSubKeys.from_words(words[:52])
        self.assertEqual(table.block(bytes.fromhex("0000000100020003")).hex(), "11fbed2b01986de5")


def _every_coding_call():
    """(name, size, call) for every call that codes a buffer: the size of
    buffer it takes, and the call on that buffer alone."""
    encryption = kalvex.IdeaSubKeys(IDEA_KEY)
    return [
        ("encode_des", 8, lambda b: kalvex.encode_des(b, DES_KEY)),
        ("encode_array_des", 16, lambda b: kalvex.encode_array_des(b, DES_KEY)),
        ("decode_des_ecb", 16, lambda b: kalvex.decode_des_ecb(b, DES_KEY)),
        ("decode_idea", 8, lambda b: kalvex.decode_idea(b, IDEA_KEY)),
        ("encode_array_idea", 16, lambda b: kalvex.encode_array_idea(b, IDEA_KEY, 8)),
        ("encode_idea_ecb", 16, lambda b: kalvex.encode_idea_ecb(b, IDEA_KEY)),
        ("IdeaSubKeys.block", 8, encryption.block),
        ("encode_aes", 16, lambda b: kalvex.encode_aes(b, AES_KEY)),
        ("decode_aes_ecb", 16, lambda b: kalvex.decode_aes_ecb(b, AES_KEY)),
        ("RC4State.code", 16, lambda b: kalvex.make_rc4_key(b"Key").code(b)),
        ("code_rc4", 16, lambda b: kalvex.code_rc4(b, kalvex.make_rc4_key(b"Key"), 5)),
        ("RC4Stream.code", 16, lambda b: kalvex.RC4Stream(b"Key").code(b)),
    ]


class InPlaceAndCopies(unittest.TestCase):
    def test_writable_buffers_change_in_place_readonly_do_not(self):
        plain = b"Now is the time for "
        data = bytearray(plain)
        result = kalvex.encode_array_des(data, DES_KEY)
        self.assertIs(result, data)
        self.assertEqual(data.hex(), "3fa40e8a984d48156a271787ab8883f9666f7220")
        frozen = bytes(plain)
        coded = kalvex.encode_array_des(frozen, DES_KEY)
        self.assertIs(type(coded), bytes)
        self.assertEqual(coded, data)
        self.assertEqual(frozen, plain)
        view = memoryview(data)[8:16]
        self.assertIs(kalvex.decode_des(view, DES_KEY), view)
        self.assertEqual(bytes(data[8:16]), plain[8:16])

    def test_every_call_returns_a_writable_buffer_itself_and_read_only_input_as_new_bytes(self):
        for name, size, call in _every_coding_call():
            with self.subTest(call=name):
                plain = bytes(range(size))
                data = bytearray(plain)
                self.assertIs(call(data), data)
                self.assertNotEqual(bytes(data), plain)
                frozen = bytes(plain)
                coded = call(frozen)
                self.assertIs(type(coded), bytes)
                self.assertEqual(frozen, plain)
                self.assertEqual(coded, data)

    def test_short_read_only_input_leaves_the_shared_bytes_objects_alone(self):
        # CPython shares b"" and the one-byte bytes objects: coding a copy of
        # such input must never write into them.
        for plain in (b"", b"\x00", b"a", b"\x00\x01"):
            with self.subTest(plain=plain):
                coded = kalvex.make_rc4_key(b"Key").code(plain)
                self.assertEqual(coded, kalvex.make_rc4_key(b"Key").code(bytearray(plain)))
                self.assertEqual(bytes(plain), plain)
                self.assertEqual([bytes([n])[0] for n in range(256)], list(range(256)))

    def test_peak_memory_of_in_place_coding_and_of_one_copy(self):
        # A child process, so that its peak resident size (ru_maxrss, KiB)
        # counts these calls alone: coding 256 MiB in place adds no copy,
        # a read-only input one copy, each with 64 MiB to spare.
        code = textwrap.dedent("""
            import resource, kalvex
            size = 256 << 20
            def peak():
                return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss << 10
            data = bytearray(b"\\x5a") * size
            before = peak()
            calls = [
                lambda b: kalvex.encode_des_ecb(b, bytes(8)),
                lambda b: kalvex.decode_idea_ecb(b, bytes(16)),
                lambda b: kalvex.encode_aes_ecb(b, bytes(16)),
                lambda b: kalvex.make_rc4_key(b"k").code(b),
                lambda b: kalvex.RC4Stream(b"k").code(b),
            ]
            for call in calls:
                call(data)
            in_place = peak() - before
            frozen = bytes(data)
            before = peak()
            for call in calls[:1] + calls[3:4]:
                coded = call(frozen)
                assert len(coded) == size
                del coded
            print(size, in_place, peak() - before)
        """)
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        size, in_place, copied = map(int, done.stdout.split())
        spare = 64 << 20
        self.assertLessEqual(in_place, spare, "coding a writable buffer in place raised the peak")
        self.assertLessEqual(copied, size + spare, "read-only input was copied more than once")

    def test_array_length_leaves_the_rest(self):
        for length in (0, 7, 8, 15, 17):
            with self.subTest(length=length):
                data = bytearray(range(24))
                kalvex.encode_array_idea(data, IDEA_KEY, length)
                whole = 8 * (length // 8)
                self.assertEqual(bytes(data[whole:]), bytes(range(24))[whole:])
                kalvex.decode_array_idea(data, IDEA_KEY, length)
                self.assertEqual(bytes(data), bytes(range(24)))

    def test_idea_tables_round_trip(self):
        encryption = kalvex.IdeaSubKeys(IDEA_KEY, encrypt=True)
        decryption = kalvex.IdeaSubKeys(IDEA_KEY, encrypt=False)
        self.assertEqual(encryption.words[:8], (1, 2, 3, 4, 5, 6, 7, 8))
        block = bytes.fromhex("0123456789abcdef")
        self.assertEqual(kalvex.idea_block(encryption.block(block), decryption), block)
        self.assertEqual(encryption.block(block), kalvex.encode_idea(block, IDEA_KEY))

    def test_rc4_pieces_restart_the_indices(self):
        message = bytes(range(100))
        whole = kalvex.make_rc4_key(b"Key").code(message)
        state = kalvex.make_rc4_key(b"Key")
        pieces = state.code(message[:37]) + state.code(message[37:])
        self.assertEqual(pieces[:37], whole[:37])
        self.assertNotEqual(pieces[37:], whole[37:])
        back = kalvex.make_rc4_key(b"Key")
        self.assertEqual(back.code(pieces[:37]) + back.code(pieces[37:]), message)

    def test_rc4_state_save_and_restore(self):
        state = kalvex.make_rc4_key(b"secret")
        state.code(bytes(10))
        saved = state.copy()
        self.assertEqual(state.code(bytes(20)), saved.code(bytes(20)))
        self.assertEqual(kalvex.RC4State.from_bytes(saved.state).state, saved.state)


class SizeChecks(unittest.TestCase):
    def assert_each_raises(self, error, cases):
        """Each (call, message) case raises `error` with `message` in its text."""
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(message, str(raised.exception))

    def test_wrong_sizes_name_the_argument(self):
        cases = [
            (lambda: kalvex.encode_des(bytes(7), DES_KEY), "DES block: needs 8 bytes, got 7"),
            (lambda: kalvex.encode_des(bytes(8), bytes(5)), "DES key: needs 8 bytes, got 5"),
            (lambda: kalvex.encode_array_des(bytes(16), bytes(9)), "DES key: needs 8 bytes, got 9"),
            (lambda: kalvex.encode_idea(bytes(8), bytes(15)), "IDEA key: needs 16 bytes, got 15"),
            (lambda: kalvex.encode_aes(bytes(15), AES_KEY), "AES block: needs 16 bytes, got 15"),
            (lambda: kalvex.decode_aes(bytes(16), bytes(32)), "AES key: needs 16 bytes, got 32"),
            (lambda: kalvex.make_rc4_key(b""), "RC4 key: needs 1 to 256 bytes, got 0"),
            (lambda: kalvex.make_rc4_key(bytes(257)), "RC4 key: needs 1 to 256 bytes, got 257"),
            (lambda: kalvex.RC4State.from_bytes(bytes(255)), "RC4 state: needs 256 bytes, got 255"),
            (lambda: kalvex.IdeaSubKeys.from_words([0] * 51), "IDEA subkeys: needs 52 words, got 51"),
            (lambda: kalvex.IdeaSubKeys.from_words([65536] + [0] * 51), "between 0 and 65535"),
            (lambda: kalvex.encode_array_des(bytearray(8), DES_KEY, 9), "DES length: must be between 0 and 8, got 9"),
            (lambda: kalvex.code_rc4(bytearray(4), kalvex.make_rc4_key(b"k"), -1), "RC4 length"),
        ]
        self.assert_each_raises(ValueError, cases)

    def test_wrong_types_name_the_argument(self):
        cases = [
            (lambda: kalvex.encode_des("Now is t", DES_KEY), "DES block: expected a bytes-like object, got str"),
            (lambda: kalvex.encode_des(bytes(8), None), "DES key: expected a bytes-like object"),
            (lambda: kalvex.encode_aes(12345, AES_KEY), "AES block: expected a bytes-like object"),
            (lambda: kalvex.encode_array_des(bytearray(16), DES_KEY, 8.0), "DES length: expected an integer, got float"),
            (lambda: kalvex.encode_array_idea(bytearray(16), IDEA_KEY, "8"), "IDEA length: expected an integer, got str"),
            (lambda: kalvex.code_rc4(bytearray(4), kalvex.make_rc4_key(b"k"), 2.5), "RC4 length: expected an integer, got float"),
            (lambda: kalvex.code_rc4(bytearray(4), b"not a state"), "RC4 state: expected RC4State"),
            (lambda: kalvex.idea_block(bytes(8), [0] * 52), "IDEA subkeys: expected IdeaSubKeys"),
            (lambda: kalvex.RC4Stream([1, 2, 3]), "RC4 key: expected a bytes-like object"),
            # A bool is no count, and no flag but a bool is: True would code
            # one byte, encrypt="no" would make an encryption table.
            (lambda: kalvex.encode_array_des(bytearray(16), DES_KEY, True), "DES length: expected an integer, got bool"),
            (lambda: kalvex.decode_array_idea(bytearray(16), IDEA_KEY, False), "IDEA length: expected an integer, got bool"),
            (lambda: kalvex.code_rc4(bytearray(4), kalvex.make_rc4_key(b"k"), True), "RC4 length: expected an integer, got bool"),
            (lambda: kalvex.IdeaSubKeys(IDEA_KEY, encrypt="no"), "IDEA encrypt: expected a bool, got str"),
            (lambda: kalvex.IdeaSubKeys(IDEA_KEY, encrypt=0), "IDEA encrypt: expected a bool, got int"),
            (lambda: kalvex.IdeaSubKeys(IDEA_KEY, encrypt=None), "IDEA encrypt: expected a bool, got NoneType"),
        ]
        self.assert_each_raises(TypeError, cases)

    def test_numpy_integers_are_lengths(self):
        data = bytearray(16)
        kalvex.encode_array_des(data, DES_KEY, numpy.int64(8))
        self.assertEqual(bytes(data[:8]), kalvex.encode_des(bytes(8), DES_KEY))
        self.assertEqual(bytes(data[8:]), bytes(8))

    def test_a_key_of_wider_items_is_refused(self):
        # Eight or sixteen bytes of memory, but numbers, not key bytes.
        cases = [
            (lambda: kalvex.encode_des(bytes(8), numpy.array([1.5])), "DES key: a key is bytes, got a buffer of 'd' items of 8 bytes"),
            (lambda: kalvex.encode_des(bytes(8), array.array("d", [1.5])), "DES key: a key is bytes"),
            (lambda: kalvex.encode_aes(bytes(16), numpy.zeros(4, dtype=numpy.uint32)), "AES key: a key is bytes"),
            (lambda: kalvex.make_rc4_key(array.array("H", [1, 2])), "RC4 key: a key is bytes"),
            (lambda: kalvex.IdeaSubKeys(numpy.zeros(2, dtype=numpy.float64)), "IDEA key: a key is bytes"),
            (lambda: kalvex.RC4State.from_bytes(numpy.zeros(64, dtype=numpy.int32)), "RC4 state: a key is bytes"),
        ]
        self.assert_each_raises(TypeError, cases)

    def test_a_strided_buffer_is_refused(self):
        data = bytearray(32)
        with self.assertRaises(ValueError) as raised:
            kalvex.encode_des_ecb(memoryview(data)[::2], DES_KEY)
        self.assertIn("DES data: the buffer must be contiguous", str(raised.exception))


def _buffers(plain):
    """(name, buffer, writable) for each kind of buffer that holds `plain`
    in its memory, in that order."""
    fortran = numpy.frombuffer(plain, dtype=numpy.uint8).copy().reshape(4, -1).T
    assert fortran.flags.f_contiguous and not fortran.flags.c_contiguous
    frozen = numpy.frombuffer(plain, dtype=numpy.uint8).copy()
    frozen.flags.writeable = False
    frozen_fortran = fortran.copy(order="A")
    frozen_fortran.flags.writeable = False
    return [
        ("bytes", bytes(plain), False),
        ("bytearray", bytearray(plain), True),
        ("memoryview", memoryview(bytearray(plain)), True),
        ("read-only memoryview", memoryview(bytes(plain)), False),
        ("array of bytes", array.array("B", plain), True),
        ("array of 32-bit words", array.array("I", plain), True),
        ("numpy uint8", numpy.frombuffer(plain, dtype=numpy.uint8).copy(), True),
        ("numpy 2-D uint32", numpy.frombuffer(plain, dtype=numpy.uint32).reshape(2, -1).copy(), True),
        ("numpy Fortran-ordered", fortran, True),
        ("read-only numpy", frozen, False),
        ("read-only numpy Fortran-ordered", frozen_fortran, False),
    ]


def _memory(buffer):
    """The bytes of a buffer in memory order."""
    if isinstance(buffer, numpy.ndarray):
        return buffer.tobytes(order="A")
    return bytes(memoryview(buffer).cast("B"))


class AnyBuffer(unittest.TestCase):
    PLAIN = bytes(range(32))

    def test_every_kind_of_buffer_codes_alike(self):
        expected = kalvex.encode_des_ecb(self.PLAIN, DES_KEY)
        for name, buffer, writable in _buffers(self.PLAIN):
            with self.subTest(buffer=name):
                result = kalvex.encode_des_ecb(buffer, DES_KEY)
                if writable:
                    self.assertIs(result, buffer)
                self.assertEqual(_memory(result), expected)
                self.assertEqual(_memory(buffer), expected if writable else self.PLAIN)

    def test_keys_from_any_buffer_of_bytes(self):
        byte_kinds = [(name, key) for name, key, _ in _buffers(AES_KEY)
                      if memoryview(key).itemsize == 1]
        self.assertEqual(len(byte_kinds), 9)
        for name, key in byte_kinds:
            with self.subTest(key=name):
                self.assertEqual(kalvex.encode_aes(bytes(16), key), kalvex.encode_aes(bytes(16), AES_KEY))

    def test_mmap_in_place_and_released(self):
        mapped = mmap.mmap(-1, 32)
        mapped.write(self.PLAIN)
        kalvex.make_rc4_key(b"Key").code(mapped)
        self.assertEqual(mapped[:], kalvex.make_rc4_key(b"Key").code(self.PLAIN))
        mapped.close()  # no export of the buffer is left behind

    def test_a_numpy_slice_that_is_contiguous_codes_in_place(self):
        data = numpy.zeros(48, dtype=numpy.uint8)
        kalvex.encode_des_ecb(data[8:24], DES_KEY)
        self.assertEqual(data[8:24].tobytes(), kalvex.encode_des_ecb(bytes(16), DES_KEY))
        self.assertFalse(data[:8].any() or data[24:].any())


class EcbHelpers(unittest.TestCase):
    def test_ecb_equals_the_block_exports_and_leaves_the_tail(self):
        rng = random.Random(7)
        cases = [
            ("DES", kalvex.encode_des_ecb, kalvex.decode_des_ecb, kalvex.encode_des, DES_KEY, 8),
            ("IDEA", kalvex.encode_idea_ecb, kalvex.decode_idea_ecb, kalvex.encode_idea, IDEA_KEY, 8),
            ("AES", kalvex.encode_aes_ecb, kalvex.decode_aes_ecb, kalvex.encode_aes, AES_KEY, 16),
        ]
        for cipher, encode, decode, block, key, size in cases:
            # 5003: long enough to be coded with the GIL released.
            for length in (0, size - 1, size, 3 * size + 5, 1000, 5003):
                with self.subTest(cipher=cipher, length=length):
                    plain = bytes(rng.randrange(256) for _ in range(length))
                    coded = encode(plain, key)
                    whole = length // size * size
                    expected = b"".join(block(plain[at:at + size], key) for at in range(0, whole, size))
                    self.assertEqual(coded, expected + plain[whole:])
                    self.assertEqual(decode(coded, key), plain)

    def test_arguments_by_keyword_as_by_position(self):
        data = bytes(range(24))
        self.assertEqual(kalvex.encode_array_des(data=data, key=DES_KEY, length=16),
                         kalvex.encode_array_des(data, DES_KEY, 16))
        self.assertEqual(kalvex.encode_aes(key=AES_KEY, block=data[:16]), kalvex.encode_aes(data[:16], AES_KEY))
        self.assertEqual(kalvex.decode_idea_ecb(data, key=IDEA_KEY), kalvex.decode_idea_ecb(data, IDEA_KEY))
        for call, message in [
            (lambda: kalvex.encode_aes(data[:16]), "missing required argument 'key'"),
            (lambda: kalvex.encode_des(data[:8], DES_KEY, block=data[:8]), "multiple values for argument 'block'"),
            (lambda: kalvex.encode_des_ecb(data, DES_KEY, length=8), "unexpected keyword argument 'length'"),
            (lambda: kalvex.encode_array_des(data, DES_KEY, 8, 8), "at most 3 arguments"),
        ]:
            with self.subTest(message=message), self.assertRaises(TypeError) as raised:
                call()
            self.assertIn(message, str(raised.exception))

    def test_aes_ecb_published_vector(self):
        data = bytearray.fromhex("00112233445566778899aabbccddeeff" "0102")
        kalvex.encode_aes_ecb(data, AES_KEY)
        self.assertEqual(data.hex(), "69c4e0d86a7b0430d8cdb78070b4c55a" "0102")


class ContinuedRc4(unittest.TestCase):
    def test_rfc6229_across_chunks(self):
        stream = kalvex.RC4Stream(bytes([1, 2, 3, 4, 5]))
        first = stream.code(bytes(5)) + stream.code(bytes(11))
        self.assertEqual(first.hex(), "b2396305f03dc027ccc3524a0a1118a8")
        self.assertEqual(stream.code(bytes(16)).hex(), "6982944f18fc82d589c403a47a0d0919")

    def test_any_chunks_equal_one_code_rc4_call(self):
        rng = random.Random(11)
        message = bytes(rng.randrange(256) for _ in range(5000))
        whole = kalvex.make_rc4_key(b"secret").code(message)
        stream = kalvex.RC4Stream(b"secret")
        out, at = b"", 0
        while at < len(message):
            n = rng.randrange(0, 700)
            out += stream.code(message[at:at + n])
            at += n
        self.assertEqual(out, whole)


class SharedBetweenThreads(unittest.TestCase):
    """Four threads on one object give what the same calls made one after
    another give: each call's result depends only on how many calls came
    before it, so the set of results must be that of a single thread."""

    THREADS = 4
    CALLS = 1000

    def _run_shared(self, call):
        results = [[] for _ in range(self.THREADS)]
        start = threading.Barrier(self.THREADS)

        def worker(out):
            start.wait()
            for _ in range(self.CALLS):
                out.append(call())

        threads = [threading.Thread(target=worker, args=(out,)) for out in results]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return [r for out in results for r in out]

    def test_one_rc4_state_never_repeats_a_keystream(self):
        shared = kalvex.make_rc4_key(b"shared key")
        got = self._run_shared(lambda: shared.code(bytes(64)))
        self.assertEqual(len(set(got)), len(got), "two calls returned the same keystream")
        alone = kalvex.make_rc4_key(b"shared key")
        expected = [alone.code(bytes(64)) for _ in range(len(got))]
        self.assertTrue(sorted(got) == sorted(expected), "the shared state gave other keystreams than one thread")
        self.assertEqual(shared.state, alone.state)

    def test_one_rc4_stream_hands_out_each_keystream_byte_once(self):
        shared = kalvex.RC4Stream(b"shared key")
        got = self._run_shared(lambda: shared.code(bytes(64)))
        alone = kalvex.RC4Stream(b"shared key")
        expected = [alone.code(bytes(64)) for _ in range(len(got))]
        self.assertTrue(sorted(got) == sorted(expected), "the shared stream gave other keystream than one thread")

    def test_one_idea_table_gives_the_same_block_in_every_thread(self):
        table = kalvex.IdeaSubKeys(IDEA_KEY)
        block = bytes.fromhex("0000000100020003")
        got = self._run_shared(lambda: table.block(block))
        self.assertEqual(set(got), {bytes.fromhex("7554f71d860e8508")})


class TheModule(unittest.TestCase):
    def test_it_shows_its_api_only(self):
        self.assertEqual(dir(kalvex), sorted(kalvex.__all__ + ["__version__"]))
        for name in kalvex.__all__:
            self.assertTrue(hasattr(kalvex, name), name)
        for name in ("Any", "Buffer", "Iterable", "Optional", "ctypes", "operator", "threading"):
            self.assertFalse(hasattr(kalvex, name), name)


class WhichLibrary(unittest.TestCase):
    def _python(self, code, **env):
        full = dict(os.environ)
        full.pop("KALVEX_LIBRARY", None)
        full.pop("LD_LIBRARY_PATH", None)
        full.update(env)
        return subprocess.run([sys.executable, "-c", code], env=full, capture_output=True, text=True)

    def test_the_package_uses_its_own_copy_without_any_variable(self):
        done = self._python("import kalvex, os; print(os.path.dirname(kalvex.library_path) == "
                            "os.path.dirname(kalvex.__file__)); print(kalvex.encode_des(b'Now is t', "
                            "bytes.fromhex('0123456789abcdef')).hex())")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.split(), ["True", "3fa40e8a984d4815"])

    @unittest.skipUnless(os.environ.get("KALVEX_OTHER_LIBRARY"), "no other library given")
    def test_kalvex_library_chooses_another(self):
        other = os.environ["KALVEX_OTHER_LIBRARY"]
        done = self._python("import kalvex; print(kalvex.library_path); "
                            "print(kalvex.RC4Stream(b'\x01\x02\x03\x04\x05').code(bytes(4)).hex())",
                            KALVEX_LIBRARY=other)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.split(), [other, "b2396305"])

    def test_a_missing_chosen_library_is_an_error_that_says_so(self):
        done = self._python("import kalvex", KALVEX_LIBRARY="/nonexistent/libkalvex.so.1")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("cannot load the Kalvex library named by KALVEX_LIBRARY", done.stderr)


if __name__ == "__main__":
    unittest.main()
