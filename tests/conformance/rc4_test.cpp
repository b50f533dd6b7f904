// SPDX-License-Identifier: MIT
// MakeRC4Key and CodeRC4 against the model, and the behaviour that follows
// from the stream indices restarting on every CodeRC4 call.
#include <algorithm>
#include <numeric>

#include "harness.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace kalvex::conformance {
namespace {

// Key bytes the schedule reads for a KeyLen, min(|KeyLen|, 256).
std::size_t UsedKeyBytes(int32_t key_len) {
    int64_t m = key_len < 0 ? -static_cast<int64_t>(key_len) : key_len;
    return static_cast<std::size_t>(std::min<int64_t>(m, 256));
}

int32_t DrawKeyLen(Random& rng) {
    if (rng.Percent(10))
        return rng.Pick<int32_t>({0, kMinInt, kMaxInt, -256, 256, 257, -257, kMinInt + 1});
    return rng.Int(-300, 300);
}

std::vector<uint8_t> StateOf(const std::vector<uint8_t>& key, int32_t key_len) {
    std::vector<uint8_t> state(256);
    ::MakeRC4Key(state.data(), 255, key.data(), static_cast<int32_t>(key.size()) - 1, key_len);
    return state;
}

TEST(MakeRC4Key, MatchesModel) {
    Random rng(401);
    for (int c = 0; c < kCases && !HasFailure(); ++c) {
        int32_t key_len = DrawKeyLen(rng);
        ValueArg<uint8_t> key = DrawValueArg<uint8_t>(rng, UsedKeyBytes(key_len));
        std::vector<uint8_t> key_before = key.buf.Contents();
        Guarded<uint8_t> state(256 + rng.Size(0, 8), rng);  // old content: random
        int32_t state_high = InPlaceHigh(rng, state.size());
        std::vector<uint8_t> expected = state.Contents();
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " KeyLen " << key_len << " key " << ToHex(key_before)
                     << " KeyHigh " << key.high << " StateHigh " << state_high);

        ::MakeRC4Key(state.data(), state_high, key.buf.data(), key.high, key_len);
        model::MakeRC4Key(expected.data(), state_high, key.buf.data(), key.high, key_len);

        EXPECT_TRUE(state.Holds(expected));
        EXPECT_TRUE(key.buf.Holds(key_before));
    }
}

// KeyLen acts as min(|KeyLen|, 256); 0 acts as an all-zero expanded key,
// which is also what a one-byte key of 0 gives.
TEST(MakeRC4Key, KeyLengths) {
    struct Case {
        int32_t key_len;
        int32_t same_as;  // a KeyLen giving the same state from the same key
    };
    const Case cases[] = {{-10, 10},      {-1, 1},        {1, 1},      {10, 10},
                          {255, 255},     {256, 256},     {300, 256},  {0, 0},
                          {kMinInt, 256}, {kMaxInt, 256}, {-256, 256}, {-300, 256}};
    Random rng(402);
    std::vector<uint8_t> key = rng.Bytes(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "KeyLen " << c.key_len);
        std::vector<uint8_t> expected(256);
        model::MakeRC4Key(expected.data(), 255, key.data(), 299, c.key_len);
        std::vector<uint8_t> state = StateOf(key, c.key_len);
        EXPECT_EQ(ToHex(state), ToHex(expected));

        std::vector<uint8_t> same = c.same_as == 0 ? StateOf({0}, 1) : StateOf(key, c.same_as);
        EXPECT_EQ(ToHex(state), ToHex(same));
        std::vector<uint8_t> sorted = state;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint8_t> identity(256);
        std::iota(identity.begin(), identity.end(), uint8_t{0});
        EXPECT_EQ(sorted, identity) << "not a permutation";
    }
    // A 300-byte key with KeyLen 300 equals its first 256 bytes alone.
    std::vector<uint8_t> first256(key.begin(), key.begin() + 256);
    EXPECT_EQ(ToHex(StateOf(key, 300)), ToHex(StateOf(first256, 256)));
}

TEST(MakeRC4Key, PreviousStateHasNoEffect) {
    Random rng(403);
    std::vector<uint8_t> key = rng.Bytes(13);
    std::vector<uint8_t> a = rng.Bytes(256), b(256, 0), c = rng.Bytes(256);
    for (std::vector<uint8_t>* s : {&a, &b, &c}) ::MakeRC4Key(s->data(), 255, key.data(), 12, 13);
    EXPECT_EQ(ToHex(a), ToHex(b));
    EXPECT_EQ(ToHex(a), ToHex(c));
}

// Key bytes taken from the state buffer that is being written.
TEST(MakeRC4Key, KeyInsideStateActsAsSeparateKey) {
    Random rng(404);
    for (int c = 0; c < 500 && !HasFailure(); ++c) {
        Guarded<uint8_t> state(256, rng);
        int32_t key_len = rng.Int(1, 256);
        if (rng.Percent(20)) key_len = -key_len;
        std::size_t used = UsedKeyBytes(key_len);
        std::size_t key_at = rng.Size(0, 256 - used);
        std::vector<uint8_t> expected = state.Contents();
        std::vector<uint8_t> key_copy(expected.begin() + static_cast<std::ptrdiff_t>(key_at),
                                      expected.end());
        int32_t key_high = rng.Percent(50) ? static_cast<int32_t>(used) - 1
                                           : static_cast<int32_t>(key_copy.size()) - 1;
        SCOPED_TRACE(::testing::Message() << "case " << c << " KeyLen " << key_len << " key at "
                                          << key_at << " KeyHigh " << key_high);

        ::MakeRC4Key(state.data(), -1, state.data() + key_at, key_high, key_len);
        model::MakeRC4Key(expected.data(), -1, key_copy.data(), key_high, key_len);

        EXPECT_TRUE(state.Holds(expected));
    }
}

TEST(CodeRC4, MatchesModel) {
    Random rng(405);
    for (int c = 0; c < kCases && !HasFailure(); ++c) {
        // A state from a key, or any 256 bytes (they are processed as well).
        Guarded<uint8_t> state(256 + rng.Size(0, 8), rng);
        if (rng.Percent(70)) {
            std::vector<uint8_t> key = rng.Bytes(rng.Size(1, 32));
            model::MakeRC4Key(state.data(), 255, key.data(), static_cast<int32_t>(key.size()) - 1,
                              static_cast<int32_t>(key.size()));
        }
        int32_t len = rng.Percent(10) ? rng.Pick<int32_t>({0, -1, kMinInt, -rng.Int(1, 100000)})
                                      : rng.Int(1, rng.Percent(80) ? 64 : 700);
        Guarded<uint8_t> data((len > 0 ? static_cast<std::size_t>(len) : 0) + rng.Size(0, 8), rng);
        int32_t data_high = InPlaceHigh(rng, data.size());
        int32_t state_high = InPlaceHigh(rng, state.size());
        std::vector<uint8_t> expected_data = data.Contents();
        std::vector<uint8_t> expected_state = state.Contents();
        SCOPED_TRACE(::testing::Message()
                     << "case " << c << " Len " << len << " state " << ToHex(expected_state)
                     << " DataHigh " << data_high << " StateHigh " << state_high);

        ::CodeRC4(data.data(), data_high, len, state.data(), state_high);
        model::CodeRC4(expected_data.data(), data_high, len, expected_state.data(), state_high);

        EXPECT_TRUE(data.Holds(expected_data));
        EXPECT_TRUE(state.Holds(expected_state));
    }
}

// Exactly max(Len, 0) bytes change; a Len of zero or less leaves the state too.
TEST(CodeRC4, EdgeLengths) {
    Random rng(406);
    std::vector<uint8_t> key = rng.Bytes(16);
    for (int32_t len : EdgeLengths()) {
        SCOPED_TRACE(::testing::Message() << "Len " << len);
        Guarded<uint8_t> state(StateOf(key, 16), rng);
        Guarded<uint8_t> data(40, rng);
        std::vector<uint8_t> expected_data = data.Contents();
        std::vector<uint8_t> expected_state = state.Contents();
        model::CodeRC4(expected_data.data(), 39, len, expected_state.data(), 255);
        std::vector<uint8_t> data_before = data.Contents(), state_before = state.Contents();

        ::CodeRC4(data.data(), 39, len, state.data(), 255);

        EXPECT_TRUE(data.Holds(expected_data));
        EXPECT_TRUE(state.Holds(expected_state));
        std::size_t changed = len > 0 ? static_cast<std::size_t>(len) : 0;
        EXPECT_TRUE(std::equal(data_before.begin() + static_cast<std::ptrdiff_t>(changed),
                               data_before.end(),
                               data.Contents().begin() + static_cast<std::ptrdiff_t>(changed)));
        if (len <= 0) {
            EXPECT_EQ(ToHex(state.Contents()), ToHex(state_before));
        }
    }
}

// Codes `data` from a fresh state of `key`, one CodeRC4 call per piece.
std::vector<uint8_t> CodeInPieces(const std::vector<uint8_t>& key, std::vector<uint8_t> data,
                                  const std::vector<std::size_t>& pieces) {
    std::vector<uint8_t> state = StateOf(key, static_cast<int32_t>(key.size()));
    std::size_t at = 0;
    for (std::size_t n : pieces) {
        ::CodeRC4(data.data() + at, -1, static_cast<int32_t>(n), state.data(), 255);
        at += n;
    }
    return data;
}

std::string HexRange(const std::vector<uint8_t>& v, std::size_t from, std::size_t to) {
    return ToHex(std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                      v.begin() + static_cast<std::ptrdiff_t>(to)));
}

// The indices restart on every call, so the pieces a message is coded in are
// part of the key: 37 + 63 bytes agree with one call only on the first 37.
TEST(CodeRC4, PieceLengthsMatter) {
    Random rng(407);
    std::vector<uint8_t> key = rng.Bytes(16);
    std::vector<uint8_t> plain = rng.Bytes(100);

    std::vector<uint8_t> whole = CodeInPieces(key, plain, {100});
    std::vector<uint8_t> split = CodeInPieces(key, plain, {37, 63});
    EXPECT_EQ(HexRange(split, 0, 37), HexRange(whole, 0, 37));
    EXPECT_NE(HexRange(split, 37, 100), HexRange(whole, 37, 100));

    // The same pieces restore it; one call restores only the first piece.
    EXPECT_EQ(ToHex(CodeInPieces(key, split, {37, 63})), ToHex(plain));
    std::vector<uint8_t> one_call = CodeInPieces(key, split, {100});
    EXPECT_EQ(HexRange(one_call, 0, 37), HexRange(plain, 0, 37));
    EXPECT_NE(HexRange(one_call, 37, 100), HexRange(plain, 37, 100));

    // A first piece of 256 bytes, a multiple of the state size, still breaks
    // the continuation.
    std::vector<uint8_t> long_plain = rng.Bytes(300);
    std::vector<uint8_t> long_whole = CodeInPieces(key, long_plain, {300});
    std::vector<uint8_t> long_split = CodeInPieces(key, long_plain, {256, 44});
    EXPECT_EQ(HexRange(long_split, 0, 256), HexRange(long_whole, 0, 256));
    EXPECT_NE(HexRange(long_split, 256, 300), HexRange(long_whole, 256, 300));
}

// Coding twice in the same pieces, each time from a fresh state of the same
// key, restores the data.
TEST(CodeRC4, SamePiecesRestoreTheData) {
    Random rng(408);
    for (int c = 0; c < 300 && !HasFailure(); ++c) {
        std::vector<uint8_t> key = rng.Bytes(rng.Size(1, 256));
        std::vector<std::size_t> pieces(rng.Size(1, 4));
        std::size_t total = 0;
        for (std::size_t& p : pieces) total += p = rng.Size(1, 300);
        std::vector<uint8_t> plain = rng.Bytes(total);
        std::vector<uint8_t> cipher = CodeInPieces(key, plain, pieces);
        EXPECT_NE(ToHex(cipher), ToHex(plain));
        EXPECT_EQ(ToHex(CodeInPieces(key, cipher, pieces)), ToHex(plain)) << "key " << ToHex(key);
    }
}

}  // namespace
}  // namespace kalvex::conformance
