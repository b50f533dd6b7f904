// The model against published known answers, so that the oracle the
// conformance tests trust is itself pinned to the standards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model.hpp"

namespace kalvex::model {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> v;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return v;
}

std::vector<uint8_t> FromText(const std::string& s) { return {s.begin(), s.end()}; }

int32_t High(const std::vector<uint8_t>& v) { return static_cast<int32_t>(v.size()) - 1; }

struct BlockVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Each vector encodes to its ciphertext and decodes back.
template <std::size_t N>
void CheckVectors(const BlockVector (&vectors)[N],
                  void (*encode)(uint8_t*, int32_t, const uint8_t*, int32_t),
                  void (*decode)(uint8_t*, int32_t, const uint8_t*, int32_t)) {
    for (const BlockVector& v : vectors) {
        std::vector<uint8_t> key = FromHex(v.key), block = FromHex(v.plain);
        encode(block.data(), High(block), key.data(), High(key));
        EXPECT_EQ(block, FromHex(v.cipher)) << v.key << " " << v.plain;
        decode(block.data(), High(block), key.data(), High(key));
        EXPECT_EQ(block, FromHex(v.plain)) << v.key << " " << v.cipher;
    }
}

// FIPS 46-3 worked values and NIST SP 800-17 known-answer entries (variable
// plaintext, variable key, permutation operation, substitution table).
TEST(ModelKnownAnswers, DES) {
    const BlockVector vectors[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
        {"1046913489980131", "0000000000000000", "88d55e54f54c97b4"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "7a389d10354bd271"},
    };
    CheckVectors(vectors, EncodeDES, DecodeDES);
}

// FIPS-197 appendices B and C.1, NIST SP 800-38A ECB-AES128.
TEST(ModelKnownAnswers, AES) {
    const BlockVector vectors[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a",
         "3ad77bb40d7a3660a89ecaf32466ef97"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "f69f2445df4f9b17ad2b417be66c3710",
         "7b0c785e27e8ad3f8223207104725dd4"},
    };
    CheckVectors(vectors, EncodeAes, DecodeAes);
    // FIPS-197 appendix A.1: round keys 1 and 10 of the expansion.
    std::vector<uint8_t> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    uint8_t rk[176];
    ExpandAesKey(rk, key.data());
    EXPECT_EQ(std::vector<uint8_t>(rk + 16, rk + 32), FromHex("a0fafe1788542cb123a339392a6c7605"));
    EXPECT_EQ(std::vector<uint8_t>(rk + 160, rk + 176),
              FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6"));

    EXPECT_EQ(DoubleAesByte(0x57), 0xae);
    EXPECT_EQ(DoubleAesByte(0x80), 0x1b);
    EXPECT_EQ(DoubleAesByte(0xff), 0xe5);
    EXPECT_EQ(DoubleAesByte(0x00), 0x00);
    EXPECT_EQ(DoubleAesByte(DoubleAesByte(DoubleAesByte(0x57))), 0x8e);
    EXPECT_EQ(DoubleAesByte(0x8e), 0x07);
}

// The classic RC4 examples and the first keystream bytes of RFC 6229's
// 40-bit key.
TEST(ModelKnownAnswers, RC4) {
    struct Vector {
        std::vector<uint8_t> key, plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {FromText("Key"), FromText("Plaintext"), "bbf316e8d940af0ad3"},
        {FromText("Wiki"), FromText("pedia"), "1021bf0420"},
        {FromText("Secret"), FromText("Attack at dawn"), "45a01f645fc35b383552544b9bf5"},
        {FromHex("0102030405"), std::vector<uint8_t>(16, 0), "b2396305f03dc027ccc3524a0a1118a8"},
    };
    for (const Vector& v : vectors) {
        uint8_t state[256];
        MakeRC4Key(state, 255, v.key.data(), High(v.key), static_cast<int32_t>(v.key.size()));
        std::vector<uint8_t> data = v.plain;
        CodeRC4(data.data(), High(data), static_cast<int32_t>(data.size()), state, 255);
        EXPECT_EQ(data, FromHex(v.cipher)) << v.cipher;
    }
}

TEST(ModelKnownAnswers, IdeaArithmetic) {
    struct Product {
        uint16_t a, b, product;
    };
    const Product products[] = {
        {0, 0, 1},     {0, 1, 0},         {1, 0, 0},
        {0, 2, 65535}, {0, 65535, 2},     {1, 12345, 12345},
        {2, 32768, 0}, {65535, 65535, 4}, {32768, 32768, 65536 - 16384 + 1}};
    for (const Product& p : products)
        EXPECT_EQ(MultiplyIdeaWord(p.a, p.b), p.product) << p.a << " * " << p.b;

    const uint16_t inverses[][2] = {{0, 0},     {1, 1},         {2, 32769},
                                    {3, 21846}, {32768, 65535}, {65535, 32768}};
    for (const auto& x : inverses) EXPECT_EQ(InvertIdeaWord(x[0]), x[1]) << x[0];
    for (uint32_t x = 0; x <= 0xFFFF; ++x) {
        uint16_t w = static_cast<uint16_t>(x);
        ASSERT_EQ(MultiplyIdeaWord(w, InvertIdeaWord(w)), 1) << x;
    }
}

// The published IDEA vector, with the published (big-endian) schedule built
// here, runs through the model's block transform.
TEST(ModelKnownAnswers, IdeaBlockWithPublishedSchedule) {
    std::vector<uint8_t> w = FromHex("00010002000300040005000600070008");
    uint16_t z[52];
    for (int n = 0; n < 52; ++n) {
        if (n > 0 && n % 8 == 0) {
            std::vector<uint8_t> old = w;
            for (int i = 0; i < 16; ++i)
                w[static_cast<std::size_t>(i)] =
                    static_cast<uint8_t>(old[static_cast<std::size_t>((i + 3) % 16)] * 2 +
                                         old[static_cast<std::size_t>((i + 4) % 16)] / 128);
        }
        std::size_t j = static_cast<std::size_t>(2 * (n % 8));
        z[n] = static_cast<uint16_t>(w[j] * 256 + w[j + 1]);
    }
    std::vector<uint8_t> block = FromHex("0000000100020003");
    IdeaBlock(block.data(), 7, z, 51);
    EXPECT_EQ(block, FromHex("11fbed2b01986de5"));
}

// The library's rotation is the 128-bit little-endian one: table words 8 to
// 15 are the working key after one rotation.
TEST(ModelKnownAnswers, IdeaScheduleRotation) {
    struct Move {
        int byte;
        uint8_t bit;
        int word;  // table word 8 + k holding the moved bit
        uint16_t value;
    };
    const Move moves[] = {{0, 0x01, 9, 0x0002},    // bit 0 of W[0] to bit 1 of W[3]
                          {0, 0x80, 10, 0x0100},   // bit 7 of W[0] to bit 0 of W[4]
                          {12, 0x80, 8, 0x0100},   // bit 7 of W[12] to bit 0 of W[0]
                          {15, 0x80, 9, 0x0001}};  // bit 7 of W[15] to bit 0 of W[3]
    for (const Move& m : moves) {
        uint8_t key[16] = {};
        key[m.byte] = m.bit;
        uint16_t z[52];
        MakeIdeaKey(key, 15, z, 51, 1);
        for (int k = 8; k < 16; ++k)
            EXPECT_EQ(z[k], k == m.word ? m.value : 0) << "byte " << m.byte << " word " << k;
    }
}

}  // namespace
}  // namespace kalvex::model
