// SPDX-License-Identifier: MIT
// MakeIdeaKey and IdeaBlock against the model.
#include <cstring>

#include "harness.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace kalvex::conformance {
namespace {

uint32_t DrawEncrypt(Random& rng) {
    return rng.Pick<uint32_t>({0, 1, rng.Word(), rng.Word() & 0xFFFFFF00u, rng.Word() | 1u});
}

TEST(MakeIdeaKey, MatchesModel) {
    Random rng(301);
    for (int c = 0; c < kCases && !HasFailure(); ++c) {
        ValueArg<uint8_t> key = DrawValueArg<uint8_t>(rng, 16);
        std::vector<uint8_t> key_before = key.buf.Contents();
        Guarded<uint16_t> subkeys(52 + rng.Size(0, 8), rng);
        int32_t subkeys_high = InPlaceHigh(rng, subkeys.size());
        uint32_t encrypt = DrawEncrypt(rng);
        std::vector<uint16_t> expected = subkeys.Contents();
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " key " << ToHex(key_before) << " KeyHigh " << key.high
                     << " Encrypt 0x" << std::hex << encrypt << std::dec << " SubKeysHigh "
                     << subkeys_high);

        ::MakeIdeaKey(key.buf.data(), key.high, subkeys.data(), subkeys_high, encrypt);
        model::MakeIdeaKey(key.buf.data(), key.high, expected.data(), subkeys_high, encrypt);

        EXPECT_TRUE(subkeys.Holds(expected));
        EXPECT_TRUE(key.buf.Holds(key_before));
    }
}

// Only the low byte of Encrypt counts: zero builds the decryption table.
TEST(MakeIdeaKey, EncryptWords) {
    struct Case {
        uint32_t encrypt;
        bool encryption;
    };
    const Case cases[] = {
        {1, true},  {2, true},          {255, true}, {0x100, false}, {0xFFFFFF00u, false},
        {0, false}, {0x80000001u, true}};
    Random rng(302);
    std::vector<uint8_t> key = rng.Bytes(16);
    uint16_t enc[52], dec[52];
    model::MakeIdeaKey(key.data(), 15, enc, 51, 1);
    model::MakeIdeaKey(key.data(), 15, dec, 51, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Encrypt 0x" << std::hex << c.encrypt);
        uint16_t table[52];
        ::MakeIdeaKey(key.data(), 15, table, 51, c.encrypt);
        EXPECT_EQ(0, std::memcmp(table, c.encryption ? enc : dec, sizeof table));
    }
}

// The key read from inside the table being written acts as a separate copy.
TEST(MakeIdeaKey, KeyInsideSubKeysActsAsSeparateKey) {
    Random rng(303);
    for (int c = 0; c < 500 && !HasFailure(); ++c) {
        Guarded<uint16_t> subkeys(60, rng);
        std::size_t key_at = rng.Size(0, 2 * subkeys.size() - 16);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(subkeys.data());
        std::vector<uint8_t> key_copy(bytes + key_at, bytes + 2 * subkeys.size());
        int32_t key_high = rng.Percent(50) ? 15 : static_cast<int32_t>(key_copy.size()) - 1;
        uint32_t encrypt = DrawEncrypt(rng);
        std::vector<uint16_t> expected = subkeys.Contents();
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " key at byte " << key_at << " Encrypt " << encrypt);

        ::MakeIdeaKey(bytes + key_at, key_high, subkeys.data(), -1, encrypt);
        model::MakeIdeaKey(key_copy.data(), key_high, expected.data(), -1, encrypt);

        EXPECT_TRUE(subkeys.Holds(expected));
    }
}

// Tables rich in 0, 1 and 65535 (the multiplication's special operands) as
// well as tables made by MakeIdeaKey.
std::vector<uint16_t> DrawTable(Random& rng, std::size_t n) {
    std::vector<uint16_t> z(n < 52 ? 52 : n);
    int style = static_cast<int>(rng.Between(0, 2));
    if (style == 0) {
        std::vector<uint8_t> key = rng.Bytes(16);
        model::MakeIdeaKey(key.data(), 15, z.data(), 51, rng.Word() & 1);
        for (std::size_t i = 52; i < z.size(); ++i) z[i] = static_cast<uint16_t>(rng.Word());
    } else {
        for (uint16_t& w : z)
            w = (style == 2 && rng.Percent(40)) ? rng.Pick<uint16_t>({0, 1, 0xFFFF, 0x8000, 2})
                                                : static_cast<uint16_t>(rng.Word());
    }
    z.resize(n);
    return z;
}

TEST(IdeaBlock, MatchesModel) {
    Random rng(304);
    for (int c = 0; c < kCases && !HasFailure(); ++c) {
        // The table: mostly 52 words or more; sometimes short, the missing
        // words reading as zeros; sometimes a huge highest index.
        int kind = static_cast<int>(rng.Between(0, 9));
        std::size_t n = kind == 0 ? rng.Size(0, 51) : 52 + rng.Size(0, 8);
        Guarded<uint16_t> subkeys(DrawTable(rng, n), rng);
        int32_t subkeys_high = static_cast<int32_t>(n) - 1;
        if (kind == 1) subkeys_high = rng.Pick<int32_t>({kMaxInt, 51 + rng.Int(0, 100000)});
        if (kind == 2 && rng.Percent(50)) subkeys_high = rng.Pick<int32_t>({-1, kMinInt});
        std::vector<uint16_t> subkeys_before = subkeys.Contents();
        Guarded<uint8_t> block(8 + rng.Size(0, 8), rng);
        int32_t block_high = InPlaceHigh(rng, block.size());
        std::vector<uint8_t> expected = block.Contents();
        SCOPED_TRACE(::testing::Message() << "case " << c << " block " << ToHex(expected)
                                          << " SubKeys " << ToHex(subkeys_before) << " SubKeysHigh "
                                          << subkeys_high << " BlockHigh " << block_high);

        ::IdeaBlock(block.data(), block_high, subkeys.data(), subkeys_high);
        model::IdeaBlock(expected.data(), block_high, subkeys.data(), subkeys_high);

        EXPECT_TRUE(block.Holds(expected));
        EXPECT_TRUE(subkeys.Holds(subkeys_before));
    }
}

// Block lying anywhere over the table, before, inside or after its start:
// the table is read whole before the block is written.
TEST(IdeaBlock, BlockSharingSubKeysActsAsSeparateBuffers) {
    Random rng(305);
    for (int c = 0; c < 500 && !HasFailure(); ++c) {
        Guarded<uint16_t> words(DrawTable(rng, 64), rng);
        std::size_t table_at = rng.Size(0, 8);           // in words
        std::size_t block_at = rng.Size(0, 2 * 64 - 8);  // in bytes
        uint8_t* bytes = reinterpret_cast<uint8_t*>(words.data());
        std::vector<uint16_t> table_copy(words.data() + table_at, words.data() + table_at + 52);
        std::vector<uint16_t> expected = words.Contents();
        SCOPED_TRACE(::testing::Message() << "case " << c << " table at word " << table_at
                                          << " block at byte " << block_at);

        ::IdeaBlock(bytes + block_at, 7, words.data() + table_at, 51);
        model::IdeaBlock(reinterpret_cast<uint8_t*>(expected.data()) + block_at, 7,
                         table_copy.data(), 51);

        EXPECT_TRUE(words.Holds(expected));
    }
}

// MakeIdeaKey's two tables undo each other through IdeaBlock, and the
// drivers equal MakeIdeaKey followed by IdeaBlock.
TEST(IdeaBlock, DecryptionTableRestoresTheBlock) {
    Random rng(306);
    for (int c = 0; c < 500 && !HasFailure(); ++c) {
        std::vector<uint8_t> key = rng.Bytes(16);
        uint16_t enc[52], dec[52];
        ::MakeIdeaKey(key.data(), 15, enc, 51, 1);
        ::MakeIdeaKey(key.data(), 15, dec, 51, 0);
        std::vector<uint8_t> plain = rng.Bytes(8);
        std::vector<uint8_t> block = plain;
        ::IdeaBlock(block.data(), 7, enc, 51);
        std::vector<uint8_t> via_driver = plain;
        ::EncodeIdea(via_driver.data(), 7, key.data(), 15);
        EXPECT_EQ(ToHex(block), ToHex(via_driver));
        ::IdeaBlock(block.data(), 7, dec, 51);
        EXPECT_EQ(ToHex(block), ToHex(plain)) << "key " << ToHex(key);
    }
}

}  // namespace
}  // namespace kalvex::conformance
