// DES through the exports: the published known-answer tables one block at a
// time, the same tables through the array drivers, and the key properties
// that follow from the key schedule (parity bits unused, weak and semi-weak
// keys).
#include "des_vectors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hex.hpp"
#include "kalvex.h"

namespace kalvex::test {
namespace {

using Block = std::vector<std::uint8_t>;

Block Encode(Block block, const Block& key) {
    EncodeDES(block.data(), 7, key.data(), static_cast<std::int32_t>(key.size()) - 1);
    return block;
}

Block Decode(Block block, const Block& key) {
    DecodeDES(block.data(), 7, key.data(), static_cast<std::int32_t>(key.size()) - 1);
    return block;
}

TEST(DesKnownAnswers, EveryTableEntryEncodesAndDecodes) {
    for (const DesTable& table : kDesTables) {
        for (std::size_t i = 0; i < table.size; ++i) {
            const DesKnownAnswer& entry = table.entries[i];
            SCOPED_TRACE(std::string(table.name) + " #" + std::to_string(i));
            const Block key = FromHex(entry.key);
            EXPECT_EQ(ToHex(Encode(FromHex(entry.plaintext), key)), entry.ciphertext);
            EXPECT_EQ(ToHex(Decode(FromHex(entry.ciphertext), key)), entry.plaintext);
        }
    }
}

// The two tables under one key run through the array drivers as one array of
// 64 blocks (ECB: block n of the output is entry n's ciphertext), with a
// 5-byte tail that must stay as it was.
TEST(DesKnownAnswers, SingleKeyTablesThroughArrayDrivers) {
    for (const auto* table : {&kDesVariablePlaintext, &kDesInversePermutation}) {
        const Block key = FromHex((*table)[0].key);
        std::string plain_hex, cipher_hex;
        for (const DesKnownAnswer& entry : *table) {
            ASSERT_EQ(entry.key, (*table)[0].key);
            plain_hex += entry.plaintext;
            cipher_hex += entry.ciphertext;
        }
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
    SeededBytes random(0x5eed0001);
    for (const DesTable& table : kDesTables) {
        for (std::size_t i = 0; i < table.size; ++i) {
            const DesKnownAnswer& entry = table.entries[i];
            SCOPED_TRACE(std::string(table.name) + " #" + std::to_string(i));
            Block all_flipped = FromHex(entry.key), some_flipped = all_flipped;
            for (auto& b : all_flipped) b ^= 0x01;
            for (auto& b : some_flipped) b = static_cast<std::uint8_t>(b ^ (random.Byte() & 0x01));
            for (const Block& key : {all_flipped, some_flipped}) {
                EXPECT_EQ(ToHex(Encode(FromHex(entry.plaintext), key)), entry.ciphertext);
                EXPECT_EQ(ToHex(Decode(FromHex(entry.ciphertext), key)), entry.plaintext);
            }
        }
    }
}

// Weak keys make C0 and D0 all zeros or all ones, so all sixteen subkeys are
// equal and encryption is its own inverse. Each is listed with odd parity and
// again with other parity bits.
TEST(DesKeyProperties, WeakKeysEncodeEqualsDecodeAndEncodeTwiceRestores) {
    const std::array<std::string_view, 8> weak_keys = {
        "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
        "0000000000000000", "ffffffffffffffff", "e0e0e0e0f0f0f0f0", "1e1e1e1e0e0e0e0e"};
    SeededBytes random(0x5eed0002);
    for (std::string_view hex : weak_keys) {
        SCOPED_TRACE(std::string(hex));
        const Block key = FromHex(hex);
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
    const std::array<std::pair<std::string_view, std::string_view>, 6> pairs = {{
        {"01fe01fe01fe01fe", "fe01fe01fe01fe01"},
        {"1fe01fe00ef10ef1", "e01fe01ff10ef10e"},
        {"01e001e001f101f1", "e001e001f101f101"},
        {"1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e"},
        {"011f011f010e010e", "1f011f010e010e01"},
        {"e0fee0fef1fef1fe", "fee0fee0fef1fef1"},
    }};
    SeededBytes random(0x5eed0003);
    for (const auto& [first_hex, second_hex] : pairs) {
        SCOPED_TRACE(std::string(first_hex) + " / " + std::string(second_hex));
        const Block first = FromHex(first_hex), second = FromHex(second_hex);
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
    SeededBytes random(0x5eed0004);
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
