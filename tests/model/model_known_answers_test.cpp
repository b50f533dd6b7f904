// SPDX-License-Identifier: MIT
// The model against the known answers of tests/vectors, so that the oracle
// every other suite trusts is itself pinned to the published values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model.hpp"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/open_array_calls.hpp"

namespace kalvex::model {
namespace {

using test::KnownAnswer;
using test::KnownAnswersIn;
using test::ToHex;
using Bytes = std::vector<uint8_t>;

TEST(ModelKnownAnswers, DES) {
    test::ExpectBlockKnownAnswers(test::BlockKnownAnswers("des.vec"), test::CallBlock<EncodeDES>,
                                  test::CallBlock<DecodeDES>);
}

TEST(ModelKnownAnswers, AES) {
    test::ExpectBlockKnownAnswers(test::BlockKnownAnswers("aes.vec"), test::CallBlock<EncodeAes>,
                                  test::CallBlock<DecodeAes>);
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES-128 key expansion")) {
        uint8_t rk[176];
        ExpandAesKey(rk, entry.Bytes("Key").data());
        EXPECT_EQ(ToHex(rk), entry.Text("RoundKeys")) << entry.where();
    }
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES xtime")) {
        EXPECT_EQ(DoubleAesByte(entry.Bytes("In")[0]), entry.Bytes("Out")[0]) << entry.where();
    }
}

// The model computes its S-boxes from their definition: the published
// entries pin that derivation, and the two boxes undo each other.
TEST(ModelKnownAnswers, AesSboxes) {
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES S-box")) {
        EXPECT_EQ(AesSbox(entry.Bytes("In")[0]), entry.Bytes("Out")[0]) << entry.where();
    }
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES inverse S-box")) {
        EXPECT_EQ(AesInverseSbox(entry.Bytes("In")[0]), entry.Bytes("Out")[0]) << entry.where();
    }
    for (unsigned x = 0; x < 256; ++x) {
        EXPECT_EQ(AesInverseSbox(AesSbox(static_cast<uint8_t>(x))), x) << x;
    }
}

TEST(ModelKnownAnswers, RC4) {
    test::ExpectStreamKnownAnswers(test::ReadKnownAnswers("rc4.vec"),
                                   test::CallRc4<MakeRC4Key, CodeRC4>);
}

TEST(ModelKnownAnswers, IdeaArithmetic) {
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA multiply")) {
        EXPECT_EQ(MultiplyIdeaWord(static_cast<uint16_t>(e.Number("A")),
                                   static_cast<uint16_t>(e.Number("B"))),
                  e.Number("Product"))
            << e.where();
    }
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA inverse")) {
        EXPECT_EQ(InvertIdeaWord(static_cast<uint16_t>(e.Number("In"))), e.Number("Out"))
            << e.where();
    }
    for (uint32_t x = 0; x <= 0xFFFF; ++x) {
        uint16_t w = static_cast<uint16_t>(x);
        ASSERT_EQ(MultiplyIdeaWord(w, InvertIdeaWord(w)), 1) << x;
    }
}

// The published IDEA vector: the published (big-endian) schedule, built here
// byte by byte, is the model's MakePublishedIdeaKey, and runs through the
// model's block transform.
TEST(ModelKnownAnswers, IdeaBlockWithPublishedSchedule) {
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA published schedule")) {
        SCOPED_TRACE(e.where());
        Bytes w = e.Bytes("Key");
        uint16_t z[52];
        for (int n = 0; n < 52; ++n) {
            if (n > 0 && n % 8 == 0) {
                Bytes old = w;
                for (std::size_t i = 0; i < 16; ++i)
                    w[i] = static_cast<uint8_t>(old[(i + 3) % 16] * 2 + old[(i + 4) % 16] / 128);
            }
            std::size_t j = static_cast<std::size_t>(2 * (n % 8));
            z[n] = static_cast<uint16_t>(w[j] * 256 + w[j + 1]);
        }
        const std::vector<uint16_t> head = e.Words("SubKeys");
        EXPECT_EQ(ToHex(std::span(z).first(head.size())), ToHex(head));
        uint16_t published[52];
        MakePublishedIdeaKey(e.Bytes("Key").data(), published);
        EXPECT_EQ(ToHex(published), ToHex(z));
        Bytes block = e.Bytes("In");
        IdeaBlock(block.data(), 7, z, 51);
        EXPECT_EQ(ToHex(block), e.Text("Out"));
        uint16_t d[52];
        InvertIdeaKey(z, d);
        IdeaBlock(block.data(), 7, d, 51);
        EXPECT_EQ(ToHex(block), e.Text("In"));
    }
}

TEST(ModelKnownAnswers, IdeaLibrarySchedule) {
    test::ExpectBlockKnownAnswers(KnownAnswersIn("idea.vec", "IDEA library schedule"),
                                  test::CallBlock<EncodeIdea>, test::CallBlock<DecodeIdea>);
    // The rotation is the 128-bit little-endian one: table words 8 to 15 are
    // the working key after one rotation.
    for (const KnownAnswer& e : KnownAnswersIn("idea.vec", "IDEA library schedule rotation")) {
        uint16_t z[52];
        MakeIdeaKey(e.Bytes("Key").data(), 15, z, 51, 1);
        EXPECT_EQ(ToHex(std::span(z).subspan(8, 8)), ToHex(e.Words("SecondGroup"))) << e.where();
    }
}

}  // namespace
}  // namespace kalvex::model
