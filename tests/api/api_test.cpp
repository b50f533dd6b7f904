// SPDX-License-Identifier: MIT
// kalvex.hpp: the size checks and their messages, and agreement with the C
// exports called directly, over random inputs (fixed seed).
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kalvex.hpp"
#include "support/random.hpp"

namespace {

using kalvex::test::Random;
using Bytes = std::vector<std::uint8_t>;

std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(ApiSizeChecks, WrongSizesNameTheArgumentTheNeedAndTheGot) {
    Bytes b3(3), b5(5), b7(7), b8(8), b9(9), b15(15), b16(16), b17(17), b255(255), b257(257), empty;
    std::vector<std::uint16_t> w51(51), w52(52);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { kalvex::EncodeDES(b8, b5); }, "DES key: needs 8 bytes, got 5"},
        {[&] { kalvex::DecodeDES(b8, b9); }, "DES key: needs 8 bytes, got 9"},
        {[&] { kalvex::EncodeDES(b7, b8); }, "DES block: needs 8 bytes, got 7"},
        {[&] { kalvex::DecodeDES(b9, b8); }, "DES block: needs 8 bytes, got 9"},
        {[&] { kalvex::EncodeArrayDES(b16, b7); }, "DES key: needs 8 bytes, got 7"},
        {[&] { kalvex::DecodeDesEcb(b16, b3); }, "DES key: needs 8 bytes, got 3"},
        {[&] { kalvex::MakeIdeaKey(b15, w52, true); }, "IDEA key: needs 16 bytes, got 15"},
        {[&] { kalvex::MakeIdeaKey(b16, w51, false); },
         "IDEA subkey table: needs 52 words, got 51"},
        {[&] { kalvex::IdeaBlock(b8, w51); }, "IDEA subkey table: needs 52 words, got 51"},
        {[&] { kalvex::IdeaBlock(b9, w52); }, "IDEA block: needs 8 bytes, got 9"},
        {[&] { kalvex::EncodeIdea(b8, b17); }, "IDEA key: needs 16 bytes, got 17"},
        {[&] { kalvex::DecodeIdea(b7, b16); }, "IDEA block: needs 8 bytes, got 7"},
        {[&] { kalvex::EncodeArrayIdea(b16, b8); }, "IDEA key: needs 16 bytes, got 8"},
        {[&] { kalvex::DecodeIdeaEcb(b16, empty); }, "IDEA key: needs 16 bytes, got 0"},
        {[&] { kalvex::IdeaSubKeys::Encryption(b8); }, "IDEA key: needs 16 bytes, got 8"},
        {[&] { kalvex::MakeRC4Key(b255, b5); }, "RC4 state: needs 256 bytes, got 255"},
        {[&] { kalvex::Rc4State{empty}; }, "RC4 key: needs 1 to 256 bytes, got 0"},
        {[&] { kalvex::Rc4Stream{b257}; }, "RC4 key: needs 1 to 256 bytes, got 257"},
        {[&] { kalvex::CodeRC4(b8, b257); }, "RC4 state: needs 256 bytes, got 257"},
        {[&] { kalvex::EncodeAes(b16, b8); }, "AES key: needs 16 bytes, got 8"},
        {[&] { kalvex::DecodeAes(b15, b16); }, "AES block: needs 16 bytes, got 15"},
        {[&] { kalvex::EncodeAesEcb(b16, b17); }, "AES key: needs 16 bytes, got 17"},
    };
    for (const Case& c : cases) EXPECT_EQ(MessageOf(c.call), c.message);
}

TEST(ApiSizeChecks, OneCallTakesAtMostInt32MaxBytes) {
    // A span that claims more than 2^31 - 1 bytes is refused before any byte
    // is touched, so it need not be backed by memory.
    std::uint8_t byte = 0;
    const std::span<std::uint8_t> huge(&byte, std::size_t{1} << 31);
    Bytes key(8), state(256);
    EXPECT_EQ(MessageOf([&] { kalvex::EncodeArrayDES(huge, key); }),
              "DES data: needs at most 2147483647 bytes, got 2147483648");
    EXPECT_EQ(MessageOf([&] { kalvex::CodeRC4(huge, state); }),
              "RC4 data: needs at most 2147483647 bytes, got 2147483648");
}

// Every single-block function against its export, over random blocks and keys.
TEST(ApiAgreesWithExports, BlockFunctions) {
    using Api = void (*)(std::span<std::uint8_t>, std::span<const std::uint8_t>);
    using Export = void (*)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t);
    struct Pair {
        Api api;
        Export exported;
        std::size_t block, key;
    };
    const Pair pairs[] = {
        {kalvex::EncodeDES, ::EncodeDES, 8, 8},    {kalvex::DecodeDES, ::DecodeDES, 8, 8},
        {kalvex::EncodeIdea, ::EncodeIdea, 8, 16}, {kalvex::DecodeIdea, ::DecodeIdea, 8, 16},
        {kalvex::EncodeAes, ::EncodeAes, 16, 16},  {kalvex::DecodeAes, ::DecodeAes, 16, 16},
    };
    Random rng(6);
    for (const Pair& p : pairs) {
        for (int round = 0; round < 50; ++round) {
            const Bytes key = rng.Bytes(p.key);
            Bytes via_api = rng.Bytes(p.block);
            Bytes via_export = via_api;
            p.api(via_api, key);
            p.exported(via_export.data(), static_cast<std::int32_t>(p.block) - 1, key.data(),
                       static_cast<std::int32_t>(p.key) - 1);
            ASSERT_EQ(via_api, via_export);
        }
    }
}

// The ECB helpers equal one array-driver call (AES: EncodeAes block by block)
// and leave the trailing partial block untouched.
TEST(ApiAgreesWithExports, EcbHelpersOverWholeBuffers) {
    using Api = std::size_t (*)(std::span<std::uint8_t>, std::span<const std::uint8_t>);
    using Driver =
        void (*)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t);
    struct Pair {
        Api api;
        Driver driver;  // null: AES, by blocks
        void (*aes)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t);
        std::size_t block, key;
    };
    const Pair pairs[] = {
        {kalvex::EncodeDesEcb, ::EncodeArrayDES, nullptr, 8, 8},
        {kalvex::DecodeDesEcb, ::DecodeArrayDES, nullptr, 8, 8},
        {kalvex::EncodeIdeaEcb, ::EncodeArrayIdea, nullptr, 8, 16},
        {kalvex::DecodeIdeaEcb, ::DecodeArrayIdea, nullptr, 8, 16},
        {kalvex::EncodeAesEcb, nullptr, ::EncodeAes, 16, 16},
        {kalvex::DecodeAesEcb, nullptr, ::DecodeAes, 16, 16},
    };
    Random rng(66);
    for (const Pair& p : pairs) {
        for (std::size_t size :
             std::initializer_list<std::size_t>{0, 1, 7, 8, 15, 16, 17, 31, 100, 4099}) {
            const Bytes key = rng.Bytes(p.key);
            const Bytes original = rng.Bytes(size);
            Bytes via_api = original, via_export = original;
            EXPECT_EQ(p.api(via_api, key), size / p.block * p.block);
            const auto n = static_cast<std::int32_t>(size);
            if (p.driver) {
                p.driver(via_export.data(), n - 1, key.data(), static_cast<std::int32_t>(p.key) - 1,
                         n);
            } else {
                for (std::size_t at = 0; at + 16 <= size; at += 16) {
                    p.aes(via_export.data() + at, 15, key.data(), 15);
                }
            }
            ASSERT_EQ(via_api, via_export) << "size " << size;
            const std::size_t tail = size % p.block;
            EXPECT_TRUE(std::equal(original.end() - static_cast<std::ptrdiff_t>(tail),
                                   original.end(),
                                   via_api.end() - static_cast<std::ptrdiff_t>(tail)));
        }
    }
}

TEST(ApiAgreesWithExports, ArrayDriversMatchTheirExports) {
    Random rng(7);
    const Bytes des_key = rng.Bytes(8), idea_key = rng.Bytes(16);
    const Bytes original = rng.Bytes(45);
    Bytes a = original, b = original;
    kalvex::EncodeArrayDES(a, des_key);
    ::EncodeArrayDES(b.data(), 44, des_key.data(), 7, 45);
    EXPECT_EQ(a, b);
    kalvex::DecodeArrayIdea(a, idea_key);
    ::DecodeArrayIdea(b.data(), 44, idea_key.data(), 15, 45);
    EXPECT_EQ(a, b);
}

TEST(ApiIdeaSubKeys, TableAndBlocksMatchTheExports) {
    Random rng(8);
    for (bool encrypt : {true, false}) {
        const Bytes key = rng.Bytes(16);
        std::uint16_t table[52];
        ::MakeIdeaKey(key.data(), 15, table, 51, encrypt ? 1u : 0u);
        const kalvex::IdeaSubKeys owned(key, encrypt ? kalvex::IdeaSubKeys::Direction::kEncrypt
                                                     : kalvex::IdeaSubKeys::Direction::kDecrypt);
        ASSERT_TRUE(std::equal(owned.words().begin(), owned.words().end(), table));
        Bytes a = rng.Bytes(8), b = a;
        owned.Apply(a);
        ::IdeaBlock(b.data(), 7, table, 51);
        EXPECT_EQ(a, b);
    }
}

// A moved-to object codes as the original would have; the moved-from one
// (by construction or assignment, and whatever it is moved on to) refuses
// every use with a clear error instead of coding with a wiped table.
template <typename T>
struct OwningType {
    const char* name;
    std::function<T()> make;
    std::function<void(T&, Bytes&)> code;
    std::vector<std::function<void(T&)>> other_uses;
};

template <typename T>
void ExpectMovesRefuseTheSource(const OwningType<T>& type) {
    SCOPED_TRACE(type.name);
    const auto expect_refused = [&](T& moved_from) {
        std::vector<std::function<void(T&)>> uses = type.other_uses;
        Bytes data(64, 0x33);
        uses.push_back([&](T& t) { type.code(t, data); });
        for (const auto& use : uses) {
            try {
                use(moved_from);
                ADD_FAILURE() << "a moved-from " << type.name << " ran";
            } catch (const std::logic_error& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("kalvex::") + type.name +
                                                     ": used after it was moved from"),
                          std::string::npos)
                    << e.what();
            }
        }
        EXPECT_EQ(data, Bytes(64, 0x33));
    };
    Bytes want(64, 0x33), got = want;
    T original = type.make();
    type.code(original, want);
    T source = type.make();
    T constructed = std::move(source);
    type.code(constructed, got);
    EXPECT_EQ(got, want);
    expect_refused(source);  // NOLINT(bugprone-use-after-move)
    T assigned = type.make();
    assigned = std::move(constructed);
    expect_refused(constructed);   // NOLINT(bugprone-use-after-move)
    T onward = std::move(source);  // a moved-from object moved on stays refused
    expect_refused(onward);
}

TEST(ApiOwningTypes, AMovedFromObjectRefusesToRun) {
    const Bytes key(16, 0x5a);
    ExpectMovesRefuseTheSource<kalvex::IdeaSubKeys>(
        {"IdeaSubKeys",
         [&] { return kalvex::IdeaSubKeys::Encryption(key); },
         [](kalvex::IdeaSubKeys& t, Bytes& data) {
             for (std::size_t at = 0; at < data.size(); at += 8) {
                 t.Apply(std::span<std::uint8_t>(data).subspan(at, 8));
             }
         },
         {[](kalvex::IdeaSubKeys& t) { (void)t.words(); }}});
    ExpectMovesRefuseTheSource<kalvex::Rc4State>(
        {"Rc4State",
         [&] { return kalvex::Rc4State(key); },
         [](kalvex::Rc4State& t, Bytes& data) { t.Code(data); },
         {[](kalvex::Rc4State& t) { (void)t.bytes(); }}});
    ExpectMovesRefuseTheSource<kalvex::Rc4Stream>(
        {"Rc4Stream",
         [&] { return kalvex::Rc4Stream(key); },
         [](kalvex::Rc4Stream& t, Bytes& data) {
             t.Code(std::span<std::uint8_t>(data).first(10));
             t.Code(std::span<std::uint8_t>(data).subspan(10));
         },
         {[](kalvex::Rc4Stream& t) { (void)t.bytes(); },
          [](kalvex::Rc4Stream& t) { t.Restart(); }}});
}

// Rc4State is CodeRC4 call by call; Rc4Stream is one CodeRC4 call however the
// data is cut, and CodeRC4 call by call when restarted at every piece.
TEST(ApiRc4, StateAndStreamAgainstCodeRC4) {
    Random rng(9);
    const std::vector<std::size_t> pieces = {1, 255, 256, 257, 0, 1000, 3};
    for (std::size_t key_size : std::initializer_list<std::size_t>{1, 5, 16, 255, 256}) {
        const Bytes key = rng.Bytes(key_size);
        const Bytes original = rng.Bytes(1772);  // the sum of the pieces

        // CodeRC4 call by call through the exports.
        Bytes by_calls = original;
        std::uint8_t state[256];
        ::MakeRC4Key(state, 255, key.data(), static_cast<std::int32_t>(key_size) - 1,
                     static_cast<std::int32_t>(key_size));
        kalvex::Rc4State owned(key);
        ASSERT_TRUE(std::equal(owned.bytes().begin(), owned.bytes().end(), state));
        Bytes via_state = original, via_restarts = original;
        kalvex::Rc4Stream restarted(key);
        std::size_t at = 0;
        for (std::size_t n : pieces) {
            ::CodeRC4(by_calls.data() + at, static_cast<std::int32_t>(n) - 1,
                      static_cast<std::int32_t>(n), state, 255);
            owned.Code(std::span(via_state).subspan(at, n));
            restarted.Restart();
            // Each piece through the stream in two uneven halves.
            restarted.Code(std::span(via_restarts).subspan(at, n / 3));
            restarted.Code(std::span(via_restarts).subspan(at + n / 3, n - n / 3));
            at += n;
        }
        EXPECT_EQ(via_state, by_calls);
        EXPECT_EQ(via_restarts, by_calls);

        // One CodeRC4 call over everything equals the stream in any chunks.
        Bytes one_call = original;
        ::MakeRC4Key(state, 255, key.data(), static_cast<std::int32_t>(key_size) - 1,
                     static_cast<std::int32_t>(key_size));
        ::CodeRC4(one_call.data(), 1771, 1772, state, 255);
        Bytes chunked = original;
        kalvex::Rc4Stream stream(key);
        at = 0;
        for (std::size_t n : pieces) {
            stream.Code(std::span(chunked).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(chunked, one_call);
        EXPECT_TRUE(std::equal(stream.bytes().begin(), stream.bytes().end(), state));
        EXPECT_NE(chunked, by_calls);  // the cut matters for the call-by-call form
    }
}

// RFC 6229, key 0102030405: keystream bytes 0 to 15, drawn in two calls.
TEST(ApiRc4, StreamGivesThePublishedKeystream) {
    const Bytes key = {1, 2, 3, 4, 5};
    Bytes data(16, 0);
    kalvex::Rc4Stream stream(key);
    stream.Code(std::span(data).first(7));
    stream.Code(std::span(data).subspan(7));
    const Bytes want = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                        0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    EXPECT_EQ(data, want);
}

}  // namespace
