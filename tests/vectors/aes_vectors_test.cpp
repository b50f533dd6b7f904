// AES-128: the FIPS-197 and SP 800-38A known answers (tests/vectors/aes.vec)
// through the exports; the model's key expansion word by word and its
// doubling (the model is the oracle of every backend; the library keeps no
// byte-wise AES); and the two published S-boxes the library carries against
// the model's, computed from the field arithmetic that defines them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "aes/aes_tables.hpp"
#include "kalvex.h"
#include "model.hpp"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/open_array_calls.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto Encode = CallBlock<EncodeAes>;

// The 24- and 32-byte keys through the AES-128-only exports: not the result
// of AES-192 or AES-256 with the whole key.
TEST(AesKnownAnswers, LongerKeysStillGiveAes128) {
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES-128 longer keys")) {
        SCOPED_TRACE(entry.where());
        EXPECT_NE(ToHex(Encode(entry.Bytes("In"), entry.Bytes("Key"))), entry.Text("FullKeyOut"));
    }
}

TEST(AesKeyExpansion, MatchesFips197WorkedExampleWordByWord) {
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES-128 key expansion")) {
        SCOPED_TRACE(entry.where());
        const Bytes key_bytes = entry.Bytes("Key"), expected = entry.Bytes("RoundKeys");
        std::array<std::uint8_t, 16> key;
        std::copy(key_bytes.begin(), key_bytes.end(), key.begin());
        std::array<std::uint8_t, 176> round_keys;
        round_keys.fill(0xcc);
        model::ExpandAesKey(round_keys.data(), key.data());
        for (std::size_t w = 0; w < expected.size() / 4; ++w) {
            EXPECT_EQ(ToHex(std::span(round_keys).subspan(4 * w, 4)),
                      ToHex(std::span(expected).subspan(4 * w, 4)))
                << "w[" << w << "]";
        }
    }
}

// GF(2^8) with the reduction polynomial x^8 + x^4 + x^3 + x + 1, computed
// bit by bit as a product of polynomials reduced afterwards: independent of
// the library and of the model's chain of doublings.
std::uint8_t FieldMultiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0, x = a;
    for (unsigned bit = 0; bit < 8; ++bit, x <<= 1) {
        if (b >> bit & 1) product ^= x;
    }
    for (int bit = 14; bit >= 8; --bit) {
        if (product >> bit & 1) product ^= 0x11bu << (bit - 8);
    }
    return static_cast<std::uint8_t>(product);
}

// The library's two tables, from which the backends' circuits and permute
// tables are derived and checked, against the model's S-boxes, which the
// model computes from the field inversion and the affine map.
TEST(AesTables, SboxesEqualInversionAndAffineMap) {
    for (unsigned x = 0; x < 256; ++x) {
        const auto byte = static_cast<std::uint8_t>(x);
        EXPECT_EQ(aes::AesSbox[x], model::AesSbox(byte)) << "S(" << x << ")";
        EXPECT_EQ(aes::AesInvSbox[x], model::AesInverseSbox(byte)) << "InvS(" << x << ")";
    }
}

TEST(AesTables, DoubleAesByte) {
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES xtime")) {
        EXPECT_EQ(model::DoubleAesByte(entry.Bytes("In")[0]), entry.Bytes("Out")[0])
            << entry.where();
    }
    for (unsigned v = 0; v < 256; ++v) {
        EXPECT_EQ(model::DoubleAesByte(static_cast<std::uint8_t>(v)),
                  FieldMultiply(static_cast<std::uint8_t>(v), 2));
    }
}

}  // namespace
}  // namespace kalvex::test
