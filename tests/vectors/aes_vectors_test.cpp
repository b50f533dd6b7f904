// SPDX-License-Identifier: MIT
// AES-128: the FIPS-197 and SP 800-38A known answers (tests/vectors/aes.vec)
// through the exports; the model's key expansion word by word and its
// doubling (the model is the oracle of every backend; the library keeps no
// byte-wise AES); and the S-box circuits against the published entries and
// the model's S-boxes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "aes/aes_sbox_circuits.hpp"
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

// The S-box circuits every AES backend but AES-NI's is built on or checked
// against, byte by byte: against the published entries and against the
// model's S-boxes, which the model computes from the field inversion and the
// affine map.
TEST(AesSboxCircuits, MatchPublishedEntriesAndModel) {
    const auto sub = aes::circuits::EvaluateCircuit<aes::circuits::Box::kForward>;
    const auto inv_sub = aes::circuits::EvaluateCircuit<aes::circuits::Box::kInverse>;
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES S-box")) {
        EXPECT_EQ(sub(entry.Bytes("In")[0]), entry.Bytes("Out")[0]) << entry.where();
    }
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES inverse S-box")) {
        EXPECT_EQ(inv_sub(entry.Bytes("In")[0]), entry.Bytes("Out")[0]) << entry.where();
    }
    for (unsigned x = 0; x < 256; ++x) {
        const auto byte = static_cast<std::uint8_t>(x);
        EXPECT_EQ(sub(byte), model::AesSbox(byte)) << "S(" << x << ")";
        EXPECT_EQ(inv_sub(byte), model::AesInverseSbox(byte)) << "InvS(" << x << ")";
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
