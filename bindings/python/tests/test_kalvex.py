"""Tests of the Python bindings against published vectors and the library's
own facts. The native library comes from KALVEX_LIBRARY or the system."""

import unittest

import kalvex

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


class InPlaceAndCopies(unittest.TestCase):
    def test_writable_buffers_change_in_place_readonly_do_not(self):
        plain = b"Now is the time for "
        data = bytearray(plain)
        result = kalvex.encode_array_des(data, DES_KEY)
        self.assertEqual(bytes(data), result)
        self.assertEqual(result.hex(), "3fa40e8a984d48156a271787ab8883f9666f7220")
        frozen = bytes(plain)
        self.assertEqual(kalvex.encode_array_des(frozen, DES_KEY), result)
        self.assertEqual(frozen, plain)
        view = memoryview(data)[8:16]
        kalvex.decode_des(view, DES_KEY)
        self.assertEqual(bytes(data[8:16]), plain[8:16])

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
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertIn(message, str(raised.exception))

    def test_wrong_types(self):
        with self.assertRaises(TypeError):
            kalvex.encode_des("Now is t", DES_KEY)  # type: ignore[arg-type]


if __name__ == "__main__":
    unittest.main()
