// SPDX-License-Identifier: MIT
// The six single-block exports (EncodeDES, DecodeDES, EncodeIdea, DecodeIdea,
// EncodeAes, DecodeAes) against the model.
#include <cstring>

#include "harness.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace kalvex::conformance {
namespace {

using LibBlockFn = void(KALVEX_CALL*)(uint8_t*, int32_t, const uint8_t*, int32_t);
using ModelBlockFn = void (*)(uint8_t*, int32_t, const uint8_t*, int32_t);

struct BlockExport {
    const char* name;
    LibBlockFn lib;
    ModelBlockFn model;
    LibBlockFn inverse;
    std::size_t block_size;
    std::size_t key_size;
    uint64_t seed;
};

const BlockExport kBlockExports[] = {
    {"EncodeDES", ::EncodeDES, model::EncodeDES, ::DecodeDES, 8, 8, 101},
    {"DecodeDES", ::DecodeDES, model::DecodeDES, ::EncodeDES, 8, 8, 102},
    {"EncodeIdea", ::EncodeIdea, model::EncodeIdea, ::DecodeIdea, 8, 16, 103},
    {"DecodeIdea", ::DecodeIdea, model::DecodeIdea, ::EncodeIdea, 8, 16, 104},
    {"EncodeAes", ::EncodeAes, model::EncodeAes, ::DecodeAes, 16, 16, 105},
    {"DecodeAes", ::DecodeAes, model::DecodeAes, ::EncodeAes, 16, 16, 106},
};

// Failure messages name the export rather than dumping the struct.
void PrintTo(const BlockExport& e, std::ostream* os) { *os << e.name; }

class BlockExportTest : public ::testing::TestWithParam<BlockExport> {};

// Random blocks, random highest indices, keys long, short and with huge
// highest indices; the block buffer is often longer than the block.
TEST_P(BlockExportTest, MatchesModel) {
    const BlockExport& e = GetParam();
    Random rng(e.seed);
    for (int c = 0; c < kCases && !HasFailure(); ++c) {
        ValueArg<uint8_t> key = DrawValueArg<uint8_t>(rng, e.key_size);
        std::vector<uint8_t> key_before = key.buf.Contents();
        Guarded<uint8_t> block(e.block_size + rng.Size(0, 8), rng);
        int32_t block_high = InPlaceHigh(rng, block.size());
        std::vector<uint8_t> expected = block.Contents();
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " block " << ToHex(expected) << " key " << ToHex(key_before)
                     << " KeyHigh " << key.high << " BlockHigh " << block_high);

        e.lib(block.data(), block_high, key.buf.data(), key.high);
        e.model(expected.data(), block_high, key.buf.data(), key.high);

        EXPECT_TRUE(block.Holds(expected));
        EXPECT_TRUE(key.buf.Holds(key_before));
    }
}

// Block and Key in one buffer, the key starting at, before or after the
// block: the result is that of separate buffers holding the bytes as they
// were on entry.
TEST_P(BlockExportTest, KeySharingTheBlockActsAsSeparateBuffers) {
    const BlockExport& e = GetParam();
    Random rng(e.seed + 1000);
    const std::size_t span = e.block_size + e.key_size;
    for (int c = 0; c < 600 && !HasFailure(); ++c) {
        Guarded<uint8_t> buf(span + 8, rng);
        std::size_t block_at = 0, key_at = 0;
        if (c % 3 == 1) block_at = rng.Size(1, e.key_size);
        if (c % 3 == 2) key_at = rng.Size(1, e.block_size);
        if (c % 6 == 0) {
            block_at = 0;
            key_at = 0;
        }
        int32_t key_high = static_cast<int32_t>(buf.size() - key_at) - 1;
        if (rng.Percent(50)) key_high = static_cast<int32_t>(e.key_size) - 1;

        std::vector<uint8_t> expected = buf.Contents();
        std::vector<uint8_t> key_copy(expected.begin() + static_cast<std::ptrdiff_t>(key_at),
                                      expected.end());
        SCOPED_TRACE(::testing::Message() << "case " << c << " block at " << block_at << " key at "
                                          << key_at << " buffer " << ToHex(expected));

        e.lib(buf.data() + block_at, -1, buf.data() + key_at, key_high);
        e.model(expected.data() + block_at, -1, key_copy.data(), key_high);

        EXPECT_TRUE(buf.Holds(expected));
    }
}

TEST_P(BlockExportTest, InverseRestoresTheBlock) {
    const BlockExport& e = GetParam();
    Random rng(e.seed + 2000);
    for (int c = 0; c < 500 && !HasFailure(); ++c) {
        std::vector<uint8_t> key = rng.Bytes(e.key_size);
        std::vector<uint8_t> plain = rng.Bytes(e.block_size);
        std::vector<uint8_t> block = plain;
        const int32_t key_high = static_cast<int32_t>(e.key_size) - 1;
        e.lib(block.data(), 0, key.data(), key_high);
        EXPECT_NE(ToHex(block), ToHex(plain));
        e.inverse(block.data(), 0, key.data(), key_high);
        EXPECT_EQ(ToHex(block), ToHex(plain)) << "key " << ToHex(key);
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, BlockExportTest, ::testing::ValuesIn(kBlockExports), NameOf());

}  // namespace
}  // namespace kalvex::conformance
