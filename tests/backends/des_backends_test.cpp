// SPDX-License-Identifier: MIT
// Every DES array backend, against the known answers of des.vec and against
// tests/model over random keys, data and every array length that matters,
// and the choice in both lists (the single-block backends run the checks
// shared with AES in block_backends_test.cpp).
#include "des/des_backends.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "each_backend.hpp"
#include "model/model.hpp"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Bytes8 = std::array<std::uint8_t, 8>;

Bytes8 Block8(const Bytes& bytes) {
    Bytes8 block{};
    std::copy_n(bytes.begin(), 8, block.begin());
    return block;
}

// The model's array drivers over `blocks` whole blocks (Len 8 * blocks).
Bytes ModelBlocks(Bytes data, std::size_t blocks, const Bytes8& key, bool encrypt) {
    const auto len = static_cast<std::int32_t>(8 * blocks);
    (encrypt ? model::EncodeArrayDES : model::DecodeArrayDES)(data.data(), len - 1, key.data(), 7,
                                                              len);
    return data;
}

using DesArrayBackend = EachBackend<des::ArrayBackend>;

// Each known answer's block at every position of a 300-block array (a full
// bit-sliced group and a tail).
TEST_P(DesArrayBackend, KnownAnswersAtEveryPositionOfAnArray) {
    constexpr std::size_t kBlocks = 300;
    auto code = [this](bool encrypt) {
        return [this, encrypt](Bytes block, const Bytes& key) {
            Bytes data(8 * kBlocks);
            for (std::size_t b = 0; b < kBlocks; ++b)
                std::copy_n(block.begin(), 8, data.data() + 8 * b);
            (encrypt ? backend().encrypt : backend().decrypt)(data.data(), kBlocks, Block8(key));
            for (std::size_t b = 1; b < kBlocks; ++b) {
                EXPECT_TRUE(std::equal(data.data(), data.data() + 8, data.data() + 8 * b))
                    << "block " << b << " differs from block 0";
            }
            return Bytes(data.begin(), data.begin() + 8);
        };
    };
    ExpectBlockKnownAnswers(BlockKnownAnswers("des.vec"), code(true), code(false));
}

// Every block count from 0 to 600 (the table tail, the narrow padded groups
// of 128 and 256 blocks on both sides of each threshold, one full group of
// every width and beyond), and after two groups of 512 the same steps again:
// a table tail, each narrow tail at its bounds, a full-width padded tail; the
// bytes after the last block stay put.
TEST_P(DesArrayBackend, MatchesModelForEveryBlockCount) {
    Random rng(0x4445535F41525259u);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 600; ++n) counts.push_back(n);
    for (const std::size_t tail : {0, 1, 7, 8, 31, 32, 63, 64, 65, 127, 128, 129, 256, 257, 511}) {
        counts.push_back(1023 + tail);
        counts.push_back(1024 + tail);
    }
    for (std::size_t blocks : counts) {
        const auto key = rng.Filled<Bytes8>();
        const Bytes plain = rng.Bytes(8 * blocks + 8);
        for (const bool encrypt : {true, false}) {
            Bytes ours = plain;
            (encrypt ? backend().encrypt : backend().decrypt)(ours.data(), blocks, key);
            ASSERT_EQ(ours, ModelBlocks(plain, blocks, key, encrypt))
                << (encrypt ? "encrypt " : "decrypt ") << blocks << " blocks";
        }
    }
}

KALVEX_EACH_BACKEND(DesArrayBackend, des::kArrayBackendList);

}  // namespace
}  // namespace kalvex::test
