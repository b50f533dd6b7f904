// SPDX-License-Identifier: MIT
// The four array drivers (EncodeArrayDES, DecodeArrayDES, EncodeArrayIdea,
// DecodeArrayIdea) against the model.
#include "harness.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace kalvex::conformance {
namespace {

using LibArrayFn = void(KALVEX_CALL*)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
using ModelArrayFn = void (*)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
using LibBlockFn = void(KALVEX_CALL*)(uint8_t*, int32_t, const uint8_t*, int32_t);

struct ArrayDriver {
    const char* name;
    LibArrayFn lib;
    ModelArrayFn model;
    LibArrayFn inverse;
    LibBlockFn single;  // the single-block export every block must match
    std::size_t key_size;
    uint64_t seed;
};

const ArrayDriver kDrivers[] = {
    {"EncodeArrayDES", ::EncodeArrayDES, model::EncodeArrayDES, ::DecodeArrayDES, ::EncodeDES, 8,
     201},
    {"DecodeArrayDES", ::DecodeArrayDES, model::DecodeArrayDES, ::EncodeArrayDES, ::DecodeDES, 8,
     202},
    {"EncodeArrayIdea", ::EncodeArrayIdea, model::EncodeArrayIdea, ::DecodeArrayIdea, ::EncodeIdea,
     16, 203},
    {"DecodeArrayIdea", ::DecodeArrayIdea, model::DecodeArrayIdea, ::EncodeArrayIdea, ::DecodeIdea,
     16, 204},
};

// Failure messages name the export rather than dumping the struct.
void PrintTo(const ArrayDriver& e, std::ostream* os) { *os << e.name; }

class ArrayDriverTest : public ::testing::TestWithParam<ArrayDriver> {};

int32_t DrawLen(Random& rng) {
    if (rng.Percent(10)) return rng.Pick<int32_t>({kMinInt, -1, -8, -rng.Int(1, 100000)});
    return rng.Int(0, 100);
}

// Whole blocks touched for a Len: Len div 8, truncated toward zero.
std::size_t TouchedBytes(int32_t len) {
    return len < 8 ? 0 : 8 * static_cast<std::size_t>(len / 8);
}

TEST_P(ArrayDriverTest, MatchesModel) {
    const ArrayDriver& d = GetParam();
    Random rng(d.seed);
    for (int c = 0; c < kCases && !HasFailure(); ++c) {
        int32_t len = DrawLen(rng);
        ValueArg<uint8_t> key = DrawValueArg<uint8_t>(rng, d.key_size);
        std::vector<uint8_t> key_before = key.buf.Contents();
        Guarded<uint8_t> data((len > 0 ? static_cast<std::size_t>(len) : 0) + rng.Size(0, 9), rng);
        // Equal blocks must come out equal: sometimes repeat the first one.
        if (data.size() >= 16 && rng.Percent(20))
            for (std::size_t i = 0; i < 8; ++i) data.data()[8 + i] = data.data()[i];
        int32_t data_high = InPlaceHigh(rng, data.size());
        std::vector<uint8_t> expected = data.Contents();
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " Len " << len << " data " << ToHex(expected) << " key "
                     << ToHex(key_before) << " KeyHigh " << key.high << " DataHigh " << data_high);

        d.lib(data.data(), data_high, key.buf.data(), key.high, len);
        d.model(expected.data(), data_high, key.buf.data(), key.high, len);

        EXPECT_TRUE(data.Holds(expected));
        EXPECT_TRUE(key.buf.Holds(key_before));
    }
}

// Every edge Len over a 40-byte array: exactly Len div 8 blocks change, each
// as the single-block export changes it, and nothing after them.
TEST_P(ArrayDriverTest, EdgeLengths) {
    const ArrayDriver& d = GetParam();
    Random rng(d.seed + 1000);
    for (int32_t len : EdgeLengths()) {
        SCOPED_TRACE(::testing::Message() << "Len " << len);
        std::vector<uint8_t> key = rng.Bytes(d.key_size);
        const int32_t key_high = static_cast<int32_t>(key.size()) - 1;
        Guarded<uint8_t> data(40, rng);
        std::vector<uint8_t> before = data.Contents();
        std::vector<uint8_t> expected = before;
        d.model(expected.data(), 39, key.data(), key_high, len);

        d.lib(data.data(), 39, key.data(), key_high, len);

        EXPECT_TRUE(data.Holds(expected));
        std::vector<uint8_t> by_blocks = before;
        for (std::size_t b = 0; b < TouchedBytes(len); b += 8)
            d.single(&by_blocks[b], 7, key.data(), key_high);
        EXPECT_EQ(ToHex(data.Contents()), ToHex(by_blocks));
    }
}

// The inverse driver with the same key and Len restores the array.
TEST_P(ArrayDriverTest, InverseRestoresTheArray) {
    const ArrayDriver& d = GetParam();
    Random rng(d.seed + 2000);
    for (int c = 0; c < 300 && !HasFailure(); ++c) {
        std::vector<uint8_t> key = rng.Bytes(d.key_size);
        int32_t len = rng.Int(8, 100);
        std::vector<uint8_t> plain = rng.Bytes(static_cast<std::size_t>(len));
        std::vector<uint8_t> data = plain;
        d.lib(data.data(), -1, key.data(), static_cast<int32_t>(key.size()) - 1, len);
        EXPECT_NE(ToHex(data), ToHex(plain));
        d.inverse(data.data(), -1, key.data(), static_cast<int32_t>(key.size()) - 1, len);
        EXPECT_EQ(ToHex(data), ToHex(plain)) << "Len " << len << " key " << ToHex(key);
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, ArrayDriverTest, ::testing::ValuesIn(kDrivers), NameOf());

// The IDEA drivers build their table before the first block is written, so a
// key inside Data acts as a separate copy of its bytes.
class IdeaKeyInsideDataTest : public ::testing::TestWithParam<ArrayDriver> {};

TEST_P(IdeaKeyInsideDataTest, ActsAsSeparateKey) {
    const ArrayDriver& d = GetParam();
    Random rng(d.seed + 3000);
    for (int c = 0; c < 500 && !HasFailure(); ++c) {
        int32_t len = rng.Int(16, 64);
        Guarded<uint8_t> data(static_cast<std::size_t>(len) + rng.Size(0, 7), rng);
        std::size_t key_at = rng.Size(0, data.size() - 16);
        int32_t key_high = rng.Percent(50) ? 15 : static_cast<int32_t>(data.size() - key_at) - 1;
        std::vector<uint8_t> expected = data.Contents();
        std::vector<uint8_t> key_copy(expected.begin() + static_cast<std::ptrdiff_t>(key_at),
                                      expected.end());
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " Len " << len << " key at " << key_at);

        d.lib(data.data(), -1, data.data() + key_at, key_high, len);
        d.model(expected.data(), -1, key_copy.data(), key_high, len);

        EXPECT_TRUE(data.Holds(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, IdeaKeyInsideDataTest,
                         ::testing::ValuesIn(&kDrivers[2], &kDrivers[4]), NameOf());

}  // namespace
}  // namespace kalvex::conformance
