// SPDX-License-Identifier: MIT
// Every IDEA backend of the list, against the known answers of idea.vec and
// against tests/model: key schedules, decryption tables, one block and many
// blocks, over random and edge-case keys, tables and data (fixed seeds). The
// library's multiplications are checked against the model's over every word
// times the edge factors and millions of random pairs.
#include "idea/idea_backends.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "each_backend.hpp"
#include "idea/idea_multiply.hpp"
#include "idea/idea_prepared_block.hpp"
#include "kalvex.h"
#include "model/model.hpp"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using idea::SubkeyTable;
using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, idea::kKeySize>;

// The model on the library's types.
SubkeyTable ModelTable(const Key& key, bool encrypt) {
    SubkeyTable table;
    model::MakeIdeaKey(key.data(), 15, table.data(), 51, encrypt ? 1 : 0);
    return table;
}
SubkeyTable ModelInverse(const SubkeyTable& encryption) {
    SubkeyTable decryption;
    model::InvertIdeaKey(encryption.data(), decryption.data());
    return decryption;
}
void ModelBlocks(std::uint8_t* data, std::size_t blocks, const SubkeyTable& table) {
    for (std::size_t b = 0; b < blocks; ++b) model::IdeaBlock(data + 8 * b, 7, table.data(), 51);
}

// The multiplications the library has, two variable factors and the block's
// with a prepared subkey, against the model's.
void ExpectAllMultipliesMatch(std::uint32_t a, std::uint32_t b) {
    const std::uint16_t want =
        model::MultiplyIdeaWord(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    ASSERT_EQ(idea::MultiplyIdeaWords(a, b), want) << a << " * " << b;
    // The block's form: b prepared, x formed as a ^ mix with only the low 16
    // bits of mix read, an addend read in its low 16 bits too.
    const std::uint32_t factor = b == 0 ? 65536 : b;
    const auto one_minus = static_cast<std::uint16_t>(1 - b);
    const std::uint32_t mix = 0x5A5A0000u | (a & 0x0F0F);
    const std::uint32_t x = a ^ (mix & 0xFFFF);
    ASSERT_EQ(idea::MultiplyPreparedXor(x, mix, factor, one_minus), want) << a << " * " << b;
    ASSERT_EQ(idea::MultiplyPrepared(a, factor, one_minus), want) << a << " * " << b;
    ASSERT_EQ(idea::MultiplyPreparedXorAdd(x, mix, factor, one_minus, 0x3FFFFu),
              (want + 0xFFFFu) & 0xFFFFu)
        << a << " * " << b;
}

TEST(IdeaMultiply, KnownAnswers) {
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA multiply")) {
        SCOPED_TRACE(e.where());
        EXPECT_EQ(idea::MultiplyIdeaWords(e.Number("A"), e.Number("B")), e.Number("Product"));
        ExpectAllMultipliesMatch(e.Number("A"), e.Number("B"));
    }
}

TEST(IdeaMultiply, EveryWordTimesTheEdgeFactors) {
    for (std::uint32_t a = 0; a < 65536; ++a) {
        for (std::uint32_t b : {0u, 1u, 2u, 65535u, 32768u}) {
            ExpectAllMultipliesMatch(a, b);
            ExpectAllMultipliesMatch(b, a);
        }
    }
}

TEST(IdeaMultiply, RandomPairs) {
    Random rng(0x1DEA0001);
    for (int i = 0; i < 4'000'000; ++i) {
        const std::uint64_t r = rng.Next();
        ExpectAllMultipliesMatch(static_cast<std::uint32_t>(r & 0xFFFF),
                                 static_cast<std::uint32_t>(r >> 16 & 0xFFFF));
    }
}

using IdeaBackend = EachBackend<idea::Backend>;

SubkeyTable FilledTable(std::uint16_t word) {
    SubkeyTable table;
    table.fill(word);
    return table;
}

// The published vector (the published schedule's table, made by the model)
// through the backend's block routine, and the library schedule's known
// answer through its own schedule, blocks and one-call routine.
TEST_P(IdeaBackend, KnownAnswers) {
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA published schedule")) {
        SCOPED_TRACE(e.where());
        SubkeyTable encryption;
        model::MakePublishedIdeaKey(e.Bytes("Key").data(), encryption.data());
        std::array<std::uint8_t, 8> block;
        std::copy_n(e.Bytes("In").begin(), 8, block.begin());
        backend().block(block, encryption);
        EXPECT_EQ(ToHex(block), e.Text("Out"));
        SubkeyTable decryption;
        backend().invert_table(encryption, decryption);
        backend().block(block, decryption);
        EXPECT_EQ(ToHex(block), e.Text("In"));
    }
    auto one_call = [this](bool encrypt) {
        return OnVectors<8, 16>([this, encrypt](idea::Block block, idea::Key key) {
            backend().apply_key(block, key, encrypt);
        });
    };
    auto table_and_blocks = [this](bool encrypt) {
        return OnVectors<8, 16>([this, encrypt](idea::Block block, idea::Key key) {
            SubkeyTable table;
            backend().make_table(key, table, encrypt);
            backend().blocks(block.data(), 1, table);
        });
    };
    const auto entries = KnownAnswersIn("idea.vec", "IDEA library schedule");
    ExpectBlockKnownAnswers(entries, table_and_blocks(true), table_and_blocks(false));
    ExpectBlockKnownAnswers(entries, one_call(true), one_call(false));
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA library schedule rotation")) {
        Key key;
        std::copy_n(e.Bytes("Key").begin(), 16, key.begin());
        SubkeyTable table;
        backend().make_table(key, table, true);
        EXPECT_EQ(ToHex(std::span(table).subspan(8, 8)), ToHex(e.Words("SecondGroup")))
            << e.where();
    }
    // A table of one word throughout has that word's inverse in position 0.
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA inverse")) {
        SubkeyTable decryption;
        backend().invert_table(FilledTable(static_cast<std::uint16_t>(e.Number("In"))), decryption);
        EXPECT_EQ(decryption[0], e.Number("Out")) << e.where();
    }
}

TEST_P(IdeaBackend, KeySchedulesMatchModel) {
    Random rng(0x1DEA0002);
    std::vector<Key> keys = {Key{}, Key{}, Key{}};
    keys[1].fill(0xFF);
    keys[2].fill(0x01);  // words 0x0101, rotations spread the bits
    for (int i = 0; i < 3000; ++i) keys.push_back(rng.Filled<Key>());
    for (const Key& key : keys) {
        for (bool encrypt : {true, false}) {
            SubkeyTable got;
            got.fill(0xA5A5);
            backend().make_table(key, got, encrypt);
            ASSERT_EQ(got, ModelTable(key, encrypt)) << "encrypt " << encrypt;
        }
    }
}

// Tables whose words are drawn from `words`: the edge cases of the
// multiplication sit in every position.
SubkeyTable TableFrom(Random& rng, std::initializer_list<std::uint16_t> words) {
    const std::vector<std::uint16_t> pool(words);
    SubkeyTable table;
    for (auto& word : table) word = pool[rng.Below(static_cast<std::uint32_t>(pool.size()))];
    return table;
}

// Random tables, tables full of one edge word, and mixtures of edge words.
std::vector<SubkeyTable> TestTables() {
    Random rng(0x1DEA0003);
    std::vector<SubkeyTable> tables;
    for (int word : {0, 1, 2, 65535, 32768}) {
        tables.push_back(FilledTable(static_cast<std::uint16_t>(word)));
    }
    for (int i = 0; i < 200; ++i) tables.push_back(TableFrom(rng, {0, 1, 65535}));
    for (int i = 0; i < 200; ++i) tables.push_back(TableFrom(rng, {0, 1, 2, 65535, 32768, 12345}));
    for (int i = 0; i < 600; ++i) tables.push_back(rng.Filled<SubkeyTable>());
    return tables;
}

TEST_P(IdeaBackend, DecryptionTablesMatchModel) {
    for (const SubkeyTable& e : TestTables()) {
        SubkeyTable got;
        got.fill(0xA5A5);
        backend().invert_table(e, got);
        ASSERT_EQ(got, ModelInverse(e));
    }
}

// A table holding one word everywhere puts that word into all 18 inverted
// positions: every word's inverse, through the batched inversion; the
// neighbouring words vary so that each inverse is also combined with others.
TEST_P(IdeaBackend, EveryWordInEveryInvertedPosition) {
    for (std::uint32_t word = 0; word < 65536; ++word) {
        SubkeyTable e = FilledTable(static_cast<std::uint16_t>(word));
        e[3 * (word % 17)] = static_cast<std::uint16_t>(word * 40503u);
        SubkeyTable got;
        backend().invert_table(e, got);
        ASSERT_EQ(got, ModelInverse(e)) << word;
    }
}

// Data blocks: random bytes, mixed with blocks whose words are edge words.
Bytes TestData(Random& rng, std::size_t blocks) {
    static constexpr std::uint16_t kEdgeWords[] = {0, 1, 65535, 32768};
    Bytes data(8 * blocks);
    for (std::size_t w = 0; w < 4 * blocks; ++w) {
        const std::uint32_t r = rng.Word();
        const std::uint16_t word =
            (r & 3) == 0 ? kEdgeWords[(r >> 2) % 4] : static_cast<std::uint16_t>(r >> 8);
        data[2 * w] = static_cast<std::uint8_t>(word >> 8);
        data[2 * w + 1] = static_cast<std::uint8_t>(word);
    }
    return data;
}

TEST_P(IdeaBackend, SingleBlocksMatchModel) {
    Random rng(0x1DEA0004);
    for (const SubkeyTable& table : TestTables()) {
        const Bytes data = TestData(rng, 8);
        for (std::size_t b = 0; b < 8; ++b) {
            std::array<std::uint8_t, 8> want, got;
            std::copy_n(data.data() + 8 * b, 8, want.begin());
            got = want;
            ModelBlocks(want.data(), 1, table);
            backend().block(got, table);
            ASSERT_EQ(got, want);
        }
    }
}

// IdeaBlock hands a whole table to the backend in place, so a block that
// lies inside the table (at any word) must be coded under the table as it
// stood on entry.
TEST_P(IdeaBackend, BlockInsideItsTable) {
    Random rng(0x1DEA000A);
    for (const std::size_t word : {0u, 1u, 23u, 47u, 48u}) {
        const auto entry = rng.Filled<SubkeyTable>();
        std::array<std::uint8_t, 8> want;
        std::memcpy(want.data(), entry.data() + word, 8);
        ModelBlocks(want.data(), 1, entry);
        SubkeyTable shared = entry;
        auto* block = reinterpret_cast<std::uint8_t*>(shared.data() + word);
        backend().block(idea::Block(block, 8), shared);
        std::array<std::uint8_t, 8> got;
        std::memcpy(got.data(), block, 8);
        EXPECT_EQ(got, want) << "block at word " << word;
    }
}

// Tables made by hand, full of the words where the arithmetic has its edge
// cases (0 standing for 65536, 1, 65535 = -2): each position of the inverted
// table is what the published derivation says, and decryption undoes.
TEST_P(IdeaBackend, InvertsHandMadeTables) {
    struct Uniform {
        std::uint16_t word, inverse, negation;
    };
    const std::array<Uniform, 4> uniform = {
        {{0, 0, 0}, {1, 1, 65535}, {65535, 32768, 1}, {32768, 65535, 32768}}};
    Random rng(0x1dea0009);
    for (const Uniform& u : uniform) {
        SCOPED_TRACE("every subkey " + std::to_string(u.word));
        SubkeyTable decryption{};
        backend().invert_table(FilledTable(u.word), decryption);
        for (std::size_t p = 0; p < 52; ++p) {
            const std::size_t slot = p % 6;
            const std::uint16_t expected = slot == 0 || slot == 3   ? u.inverse
                                           : slot == 1 || slot == 2 ? u.negation
                                                                    : u.word;
            EXPECT_EQ(decryption[p], expected) << "position " << p;
        }
    }
    for (int n = 0; n < 200; ++n) {
        const SubkeyTable encryption = TableFrom(rng, {0, 1, 65535, 32768, 12345});
        SubkeyTable decryption{};
        backend().invert_table(encryption, decryption);
        const Bytes plain = TestData(rng, 8);
        Bytes data = plain;
        backend().blocks(data.data(), 8, encryption);
        backend().blocks(data.data(), 8, decryption);
        EXPECT_EQ(data, plain) << ToHex(encryption);
    }
}

// Key schedule and block in one call, both directions, against the model's
// schedule and block; the keys include those whose subkeys hold 0 and 1.
TEST_P(IdeaBackend, KeyAndBlockInOneCallMatchModel) {
    Random rng(0x1DEA0008);
    std::vector<Key> keys = {Key{}, Key{}, Key{}};
    keys[1].fill(0xFF);
    keys[2][1] = 0x01;
    // Keys with a few bits set or clear: subkeys 0, 1, 65535 and their
    // neighbours in every position, the inverted ones included.
    for (int i = 0; i < 3000; ++i) {
        Key key{};
        for (int bit = 0; bit < 3; ++bit) {
            const std::uint32_t r = rng.Word();
            key[r % 16] |= static_cast<std::uint8_t>(1u << ((r >> 4) % 8));
        }
        if (i % 2 == 1) {
            for (auto& byte : key) byte = static_cast<std::uint8_t>(~byte);
        }
        keys.push_back(key);
    }
    for (int i = 0; i < 3000; ++i) keys.push_back(rng.Filled<Key>());
    for (const Key& key : keys) {
        const Bytes data = TestData(rng, 1);
        for (bool encrypt : {true, false}) {
            std::array<std::uint8_t, 8> want, got;
            std::copy_n(data.begin(), 8, want.begin());
            got = want;
            ModelBlocks(want.data(), 1, ModelTable(key, encrypt));
            backend().apply_key(got, key, encrypt);
            ASSERT_EQ(got, want) << "encrypt " << encrypt;
        }
    }
}

// `blocks` over every count from 0 to 100 (every lane-group boundary, with
// the short-array and the long-array subkey handling) and a few longer runs;
// the guard bytes after the last block stay untouched.
TEST_P(IdeaBackend, BlockRunsMatchModel) {
    Random rng(0x1DEA0005);
    const std::vector<SubkeyTable> tables = TestTables();
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 100; ++n) counts.push_back(n);
    for (std::size_t n : {127u, 128u, 129u, 1000u, 8195u}) counts.push_back(n);
    constexpr std::size_t kGuard = 24;
    for (std::size_t n : counts) {
        for (int repeat = 0; repeat < 12; ++repeat) {
            const SubkeyTable& table = tables[rng.Below(static_cast<std::uint32_t>(tables.size()))];
            Bytes want = TestData(rng, n);
            want.resize(want.size() + kGuard, 0xC3);
            Bytes got = want;
            ModelBlocks(want.data(), n, table);
            backend().blocks(got.data(), n, table);
            ASSERT_EQ(got, want) << n << " blocks";
        }
    }
}

TEST_P(IdeaBackend, DecryptionUndoesEncryption) {
    Random rng(0x1DEA0006);
    for (int i = 0; i < 200; ++i) {
        const Key key = rng.Filled<Key>();
        SubkeyTable encryption, decryption;
        backend().make_table(key, encryption, true);
        backend().make_table(key, decryption, false);
        const Bytes plain = TestData(rng, 37);
        Bytes data = plain;
        backend().blocks(data.data(), 37, encryption);
        ASSERT_NE(data, plain);
        backend().blocks(data.data(), 37, decryption);
        ASSERT_EQ(data, plain);
    }
}

KALVEX_EACH_BACKEND(IdeaBackend, idea::kBackendList);

// The array exports, on the chosen backend, against the model: a 64 KiB
// array and short ones with a trailing part.
TEST(IdeaExports, ArrayDriversMatchModel) {
    Random rng(0x1DEA0007);
    for (std::int32_t len : {65536, 8 * 100 + 5, 8 * 17, 15, 9}) {
        const Key key = rng.Filled<Key>();
        const Bytes plain = TestData(rng, static_cast<std::size_t>(len) / 8 + 1);
        for (bool encrypt : {true, false}) {
            Bytes want = plain, got = plain;
            ModelBlocks(want.data(), static_cast<std::size_t>(len) / 8, ModelTable(key, encrypt));
            const auto high = static_cast<std::int32_t>(got.size()) - 1;
            (encrypt ? EncodeArrayIdea : DecodeArrayIdea)(got.data(), high, key.data(), 15, len);
            ASSERT_EQ(got, want) << len;
        }
    }
}

}  // namespace
}  // namespace kalvex::test
