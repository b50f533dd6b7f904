# SPDX-License-Identifier: MIT
"""kalvex.identify: the cipher, key and RC4 pieces of data coded here with the
package itself, and no match for random data or keys that are not candidates."""

import array
import random
import unittest

import kalvex

TEXT = ("Customer;Order;Amount;Date\n" + "".join(
    "Name %d;%d;%d.%02d;2003-%02d-%02d\n" % (i, 1000 + i, i * 37 % 500, i % 100, i % 12 + 1,
                                              i % 28 + 1) for i in range(60))).encode()


def rc4_pieces(key, data, pieces):
    state = kalvex.RC4State(key)
    out, at = b"", 0
    for n in pieces:
        out += state.code(data[at:at + n])
        at += n
    return out


class Identify(unittest.TestCase):
    def setUp(self):
        rng = random.Random(11)
        self.keys = [bytes(rng.randrange(256) for _ in range(n)) for n in (8, 16, 16, 5, 24)]
        self.outsider = bytes(rng.randrange(256) for _ in range(16))

    def test_each_cipher_and_the_rc4_pieces(self):
        pieces = [300, 64, 1000, len(TEXT) - 1364]
        cases = [
            ("des", self.keys[0], kalvex.encode_des_ecb(TEXT, self.keys[0]), None),
            ("idea", self.keys[1], kalvex.encode_idea_ecb(TEXT, self.keys[1]), None),
            ("aes", self.keys[4], kalvex.encode_aes_ecb(TEXT, self.keys[4][:16]), None),
            ("rc4", self.keys[3], rc4_pieces(self.keys[3], TEXT, [len(TEXT)]), None),
            ("rc4", self.keys[2], rc4_pieces(self.keys[2], TEXT, pieces), pieces),
        ]
        for cipher, key, coded, expected_pieces in cases:
            with self.subTest(cipher=cipher, pieces=expected_pieces):
                matches = kalvex.identify(coded, self.keys)
                self.assertEqual(len(matches), 1, matches)
                self.assertEqual((matches[0]["cipher"], matches[0]["key"]), (cipher, key.hex()))
                self.assertEqual(matches[0].get("pieces"), expected_pieces)
                self.assertGreaterEqual(matches[0]["score"], 32)
                self.assertEqual(matches[0]["kind"], "CSV text, ASCII")

    def test_no_match_and_the_arguments(self):
        rng = random.Random(12)
        noise = bytes(rng.randrange(256) for _ in range(5000))
        self.assertEqual(kalvex.identify(noise, self.keys), [])
        self.assertEqual(kalvex.identify(kalvex.encode_aes_ecb(TEXT, self.outsider), self.keys), [])
        self.assertEqual(kalvex.identify(b"", self.keys), [])
        # Keys as hex strings, a short sample.
        coded = kalvex.encode_des_ecb(TEXT, self.keys[0])
        matches = kalvex.identify(bytearray(coded), [k.hex() for k in self.keys], sample=256)
        self.assertEqual(matches[0]["key"], self.keys[0].hex())
        with self.assertRaises(TypeError):
            kalvex.identify(coded, self.keys[0])
        with self.assertRaises(ValueError):
            kalvex.identify(coded, ["zz"])
        with self.assertRaises(TypeError):
            kalvex.identify(coded, [array.array("d", [1.0, 2.0])])
        with self.assertRaises(TypeError):
            kalvex.identify(coded.hex(), self.keys)
        with self.assertRaises(ValueError):
            kalvex.identify(coded, self.keys, sample=0)


if __name__ == "__main__":
    unittest.main()
