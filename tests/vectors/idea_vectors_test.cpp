// SPDX-License-Identifier: MIT
// IDEA through the exports: the published test vector through IdeaBlock with
// a table built here by the published key schedule, and the facts of this
// library's own schedule seen through MakeIdeaKey, with its known answers
// (tests/vectors/idea.vec). The decryption tables of the published schedule
// come from tests/model.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kalvex.h"
#include "model/model.hpp"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Table = std::array<std::uint16_t, 52>;

Table PublishedEncryptionTable(const std::vector<std::uint8_t>& key) {
    Table table;
    model::MakePublishedIdeaKey(key.data(), table.data());
    return table;
}

Table DecryptionTable(const Table& encryption) {
    Table decryption;
    model::InvertIdeaKey(encryption.data(), decryption.data());
    return decryption;
}

std::vector<std::uint8_t> RunIdeaBlock(std::vector<std::uint8_t> block, const Table& table) {
    IdeaBlock(block.data(), 7, table.data(), 51);
    return block;
}

Table LibraryTable(const std::vector<std::uint8_t>& key, bool encrypt) {
    Table table{};
    MakeIdeaKey(key.data(), 15, table.data(), 51, encrypt ? 1 : 0);
    return table;
}

TEST(IdeaKnownAnswers, PublishedVectorThroughIdeaBlock) {
    for (const KnownAnswer& entry : KnownAnswersIn("idea.vec", "IDEA published schedule")) {
        SCOPED_TRACE(entry.where());
        const Table encryption = PublishedEncryptionTable(entry.Bytes("Key"));
        const std::vector<std::uint16_t> head = entry.Words("SubKeys");
        EXPECT_EQ(ToHex(std::span(encryption).first(head.size())), ToHex(head));
        const auto ciphertext = RunIdeaBlock(entry.Bytes("In"), encryption);
        EXPECT_EQ(ToHex(ciphertext), entry.Text("Out"));
        EXPECT_EQ(ToHex(RunIdeaBlock(ciphertext, DecryptionTable(encryption))), entry.Text("In"));
    }
}

TEST(IdeaLibrarySchedule, FirstGroupIsTheKeysBigEndianWords) {
    Random random(0x1dea0002);
    for (int n = 0; n < 100; ++n) {
        const std::vector<std::uint8_t> key = random.Bytes(16);
        const Table table = LibraryTable(key, true);
        for (std::size_t j = 0; j < 8; ++j) {
            EXPECT_EQ(table[j], key[2 * j] << 8 | key[2 * j + 1]) << ToHex(key) << " word " << j;
        }
    }
}

// A key with one bit set shows where one rotation moves that bit: positions
// 8..15 are the rotated working key, read as big-endian words.
std::vector<std::pair<std::size_t, std::uint16_t>> SecondGroupBits(std::size_t byte, unsigned bit) {
    std::vector<std::uint8_t> key(16, 0);
    key[byte] = static_cast<std::uint8_t>(1u << bit);
    const Table table = LibraryTable(key, true);
    std::vector<std::pair<std::size_t, std::uint16_t>> set;
    for (std::size_t p = 8; p < 16; ++p) {
        if (table[p] != 0) set.emplace_back(p, table[p]);
    }
    return set;
}

TEST(IdeaLibrarySchedule, RotationMovesBitsAsLittleEndianRotateBy25) {
    using Bits = std::vector<std::pair<std::size_t, std::uint16_t>>;
    for (const KnownAnswer& entry : KnownAnswersIn("idea.vec", "IDEA library schedule rotation")) {
        const std::vector<std::uint8_t> key = entry.Bytes("Key");
        const Table table = LibraryTable(key, true);
        EXPECT_EQ(ToHex(std::span(table).subspan(8, 8)), ToHex(entry.Words("SecondGroup")))
            << entry.where();
    }

    // Every key bit: bit n of the little-endian 128-bit number goes to bit
    // (n + 25) mod 128, i.e. byte m / 8, bit m % 8; even bytes are the high
    // halves of their words.
    for (std::size_t n = 0; n < 128; ++n) {
        const std::size_t m = (n + 25) % 128, byte = m / 8;
        const auto value = static_cast<std::uint16_t>(1u << (m % 8 + (byte % 2 == 0 ? 8 : 0)));
        EXPECT_EQ(SecondGroupBits(n / 8, n % 8), (Bits{{8 + byte / 2, value}})) << "bit " << n;
    }
}

void ExpectDecryptionUndoes(const Table& encryption, const Table& decryption, Random& random) {
    for (int n = 0; n < 8; ++n) {
        const std::vector<std::uint8_t> block = random.Bytes(8);
        EXPECT_EQ(RunIdeaBlock(RunIdeaBlock(block, encryption), decryption), block) << ToHex(block);
    }
}

TEST(IdeaLibrarySchedule, DecryptionTableUndoesEncryptionForRandomKeys) {
    Random random(0x1dea0003);
    for (int n = 0; n < 200; ++n) {
        const std::vector<std::uint8_t> key = random.Bytes(16);
        SCOPED_TRACE(ToHex(key));
        ExpectDecryptionUndoes(LibraryTable(key, true), LibraryTable(key, false), random);
    }
}

}  // namespace
}  // namespace kalvex::test
