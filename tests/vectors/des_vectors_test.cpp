// SPDX-License-Identifier: MIT
// DES through the exports: the published known answers (tests/vectors/des.vec)
// one block at a time, the same tables through the array drivers, and the key properties
// that follow from the key schedule (parity bits unused, weak and semi-weak
// keys).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kalvex.h"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/open_array_calls.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Block = std::vector<std::uint8_t>;

constexpr auto Encode = CallBlock<EncodeDES>;
constexpr auto Decode = CallBlock<DecodeDES>;

// The two tables under one key run through the array drivers as one array of
// 64 blocks (ECB: block n of the output is entry n's ciphertext), with a
// 5-byte tail that must stay as it was.
TEST(DesKnownAnswers, SingleKeyTablesThroughArrayDrivers) {
    for (const char* section :
         {"DES SP 800-17 variable plaintext", "DES SP 800-17 inverse permutation"}) {
        SCOPED_TRACE(section);
        const std::vector<KnownAnswer> table = KnownAnswersIn("des.vec", section);
        const std::string& key_hex = table[0].Text("Key");
        std::string plain_hex, cipher_hex;
        for (const KnownAnswer& entry : table) {
            ASSERT_EQ(entry.Text("Key"), key_hex) << entry.where();
            plain_hex += entry.Text("In");
            cipher_hex += entry.Text("Out");
        }
        const Block key = FromHex(key_hex);
        const std::string tail = "a5a5a5a5a5";
        Block data = FromHex(plain_hex + tail);
        const auto len = static_cast<std::int32_t>(data.size());
        EncodeArrayDES(data.data(), len - 1, key.data(), 7, len);
        EXPECT_EQ(ToHex(data), cipher_hex + tail);
        DecodeArrayDES(data.data(), len - 1, key.data(), 7, len);
        EXPECT_EQ(ToHex(data), plain_hex + tail);
    }
}

TEST(DesKeyProperties, ParityBitsAreIgnored) {
    Random random(0x5eed0001);
    for (const KnownAnswer& entry : BlockKnownAnswers("des.vec")) {
        SCOPED_TRACE(entry.where());
        Block all_flipped = entry.Bytes("Key"), some_flipped = all_flipped;
        for (auto& b : all_flipped) b ^= 0x01;
        for (auto& b : some_flipped) b = static_cast<std::uint8_t>(b ^ (random.Byte() & 0x01));
        for (const Block& key : {all_flipped, some_flipped}) {
            EXPECT_EQ(ToHex(Encode(entry.Bytes("In"), key)), entry.Text("Out"));
            EXPECT_EQ(ToHex(Decode(entry.Bytes("Out"), key)), entry.Text("In"));
        }
    }
}

// Weak keys make C0 and D0 all zeros or all ones, so all sixteen subkeys are
// equal and encryption is its own inverse.
TEST(DesKeyProperties, WeakKeysEncodeEqualsDecodeAndEncodeTwiceRestores) {
    Random random(0x5eed0002);
    for (const KnownAnswer& entry : KnownAnswersIn("des.vec", "DES weak keys")) {
        SCOPED_TRACE(entry.where());
        const Block key = entry.Bytes("Key");
        for (int n = 0; n < 32; ++n) {
            const Block block = random.Bytes(8);
            const Block encoded = Encode(block, key);
            EXPECT_NE(encoded, block);
            EXPECT_EQ(encoded, Decode(block, key));
            EXPECT_EQ(Encode(encoded, key), block);
        }
    }
}

// The six semi-weak pairs: encryption under one key of a pair is decryption
// under the other.
TEST(DesKeyProperties, SemiWeakPairsUndoEachOther) {
    Random random(0x5eed0003);
    for (const KnownAnswer& entry : KnownAnswersIn("des.vec", "DES semi-weak pairs")) {
        SCOPED_TRACE(entry.where());
        const Block first = entry.Bytes("Key"), second = entry.Bytes("Pair");
        for (int n = 0; n < 32; ++n) {
            const Block block = random.Bytes(8);
            EXPECT_EQ(Encode(Encode(block, first), second), block);
            EXPECT_EQ(Encode(Encode(block, second), first), block);
            EXPECT_EQ(Encode(block, first), Decode(block, second));
        }
    }
}

// Random keys and arrays of 0 to 40 blocks plus a 0..7-byte tail: every block
// of the array driver's output is EncodeDES (DecodeDES) of that block alone.
TEST(DesArrayDrivers, EqualPerBlockCalls) {
    Random random(0x5eed0004);
    for (int n = 0; n < 200; ++n) {
        const Block key = random.Bytes(8);
        const std::size_t blocks = random.Below(41), tail = random.Below(8);
        const Block data = random.Bytes(8 * blocks + tail);
        const auto len = static_cast<std::int32_t>(data.size());
        for (bool encode : {true, false}) {
            Block expected = data;
            for (std::size_t b = 0; b < blocks; ++b) {
                Block block(data.data() + 8 * b, data.data() + 8 * b + 8);
                block = encode ? Encode(block, key) : Decode(block, key);
                std::copy(block.begin(), block.end(), expected.data() + 8 * b);
            }
            Block actual = data;
            if (encode) {
                EncodeArrayDES(actual.data(), len - 1, key.data(), 7, len);
            } else {
                DecodeArrayDES(actual.data(), len - 1, key.data(), 7, len);
            }
            EXPECT_EQ(actual, expected) << "blocks " << blocks << " tail " << tail;
        }
    }
}

}  // namespace
}  // namespace kalvex::test
