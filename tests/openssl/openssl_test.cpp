// SPDX-License-Identifier: MIT
// OpenSSL's libcrypto as a second opinion: first on the known-answer files
// of tests/vectors (so a mistyped vector is caught independently of the
// library), then
// against the exports over seeded random keys, blocks and messages.
//
// DES and RC4 use OpenSSL's low-level DES_* and RC4* calls, which OpenSSL 3
// keeps (deprecated) without loading the legacy provider; AES goes through
// EVP.
#include <gtest/gtest.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kalvex.h"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/open_array_calls.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- OpenSSL side -----------------------------------------------------------

Bytes OpenSslDesEcb(const Bytes& key, Bytes data, bool encrypt) {
    DES_cblock key_block;
    std::memcpy(key_block, key.data(), 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key_block, &schedule);  // no parity or weak-key check
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
        DES_cblock in, out;
        std::memcpy(in, data.data() + at, 8);
        DES_ecb_encrypt(&in, &out, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
        std::memcpy(data.data() + at, out, 8);
    }
    return data;
}

// ECB with any of EVP's AES ciphers (the key size follows the cipher).
Bytes OpenSslAesEcb(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& block, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    Bytes out(block.size() + 16);
    int written = 0;
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), out.data(), &written, block.data(),
                         static_cast<int>(block.size())) == 1;
    if (!ok) ADD_FAILURE() << "OpenSSL AES-ECB failed";
    out.resize(static_cast<std::size_t>(written));
    return out;
}

Bytes OpenSslAes128Ecb(const Bytes& key, Bytes block, bool encrypt) {
    return OpenSslAesEcb(EVP_aes_128_ecb(), key, block, encrypt);
}

Bytes OpenSslRc4(const Bytes& key, const Bytes& data) {
    RC4_KEY state;
    RC4_set_key(&state, static_cast<int>(key.size()), key.data());
    Bytes out(data.size());
    RC4(&state, data.size(), data.data(), out.data());
    return out;
}

// --- Kalvex side ------------------------------------------------------------

Bytes KalvexDes(const Bytes& key, Bytes block, bool encrypt) {
    return (encrypt ? CallBlock<EncodeDES> : CallBlock<DecodeDES>)(std::move(block), key);
}

Bytes KalvexDesArray(const Bytes& key, Bytes data, bool encrypt) {
    const auto len = static_cast<std::int32_t>(data.size());
    (encrypt ? EncodeArrayDES : DecodeArrayDES)(data.data(), len - 1, key.data(), 7, len);
    return data;
}

Bytes KalvexAes(const Bytes& key, Bytes block, bool encrypt) {
    return (encrypt ? CallBlock<EncodeAes> : CallBlock<DecodeAes>)(std::move(block), key);
}

constexpr auto KalvexRc4 = CallRc4<MakeRC4Key, CodeRC4>;

// --- The published tables, checked by OpenSSL alone -------------------------

TEST(OpenSslOnPublishedTables, DesTables) {
    ExpectBlockKnownAnswers(
        BlockKnownAnswers("des.vec"),
        [](Bytes block, const Bytes& key) { return OpenSslDesEcb(key, std::move(block), true); },
        [](Bytes block, const Bytes& key) { return OpenSslDesEcb(key, std::move(block), false); });
}

// The AES-128 entries with their first 16 key bytes (what AES-128 reads); the
// longer keys of FIPS-197 C.2 and C.3 whole with AES-192 and AES-256.
TEST(OpenSslOnPublishedTables, AesVectors) {
    auto aes128 = [](bool encrypt) {
        return [encrypt](Bytes block, const Bytes& key) {
            return OpenSslAes128Ecb(Bytes(key.begin(), key.begin() + 16), std::move(block),
                                    encrypt);
        };
    };
    ExpectBlockKnownAnswers(BlockKnownAnswers("aes.vec"), aes128(true), aes128(false));
    for (const KnownAnswer& entry : KnownAnswersIn("aes.vec", "AES-128 longer keys")) {
        const Bytes key = entry.Bytes("Key");
        const EVP_CIPHER* cipher = key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        EXPECT_EQ(ToHex(OpenSslAesEcb(cipher, key, entry.Bytes("In"), true)),
                  entry.Text("FullKeyOut"))
            << entry.where();
    }
}

TEST(OpenSslOnPublishedTables, Rc4Vectors) {
    ExpectStreamKnownAnswers(ReadKnownAnswers("rc4.vec"), OpenSslRc4);
}

// --- The exports against OpenSSL over random inputs -------------------------

// One cipher both ways on `cases` random keys of `key_size` bytes and data of
// `data_size(random)` bytes: the export and OpenSSL give the same bytes.
using Coder = Bytes (*)(const Bytes& key, Bytes data, bool encrypt);

template <typename DataSize>
void ExpectAgreement(std::uint32_t seed, int cases, std::size_t key_size, DataSize data_size,
                     Coder kalvex, Coder openssl) {
    Random random(seed);
    for (int n = 0; n < cases; ++n) {
        const Bytes key = random.Bytes(key_size);
        const Bytes data = random.Bytes(data_size(random));
        for (bool encrypt : {true, false}) {
            ASSERT_EQ(ToHex(kalvex(key, data, encrypt)), ToHex(openssl(key, data, encrypt)))
                << (encrypt ? "encode" : "decode") << " key " << ToHex(key) << " data "
                << ToHex(data);
        }
    }
}

TEST(OpenSslSecondOpinion, DesSingleBlocks) {
    ExpectAgreement(
        0x05510001, 4000, 8, [](Random&) { return 8; }, KalvexDes, OpenSslDesEcb);
}

// Arrays of 0 to 64 blocks plus a tail of 0 to 7 bytes: OpenSSL codes the
// whole blocks and leaves the tail, as the array drivers must.
TEST(OpenSslSecondOpinion, DesArrays) {
    ExpectAgreement(
        0x05510002, 500, 8, [](Random& random) { return 8 * random.Below(65) + random.Below(8); },
        KalvexDesArray, OpenSslDesEcb);
}

TEST(OpenSslSecondOpinion, Aes128Blocks) {
    ExpectAgreement(
        0x05510003, 4000, 16, [](Random&) { return 16; }, KalvexAes, OpenSslAes128Ecb);
}

// Every key length from 1 to 256 bytes, a dozen keys each, messages of 0 to
// 1100 bytes coded in one call.
TEST(OpenSslSecondOpinion, Rc4SingleCall) {
    Random random(0x05510004);
    for (std::size_t key_length = 1; key_length <= 256; ++key_length) {
        for (int n = 0; n < 12; ++n) {
            const Bytes key = random.Bytes(key_length);
            const Bytes data = random.Bytes(random.Below(1101));
            ASSERT_EQ(ToHex(KalvexRc4(key, data)), ToHex(OpenSslRc4(key, data)))
                << "key " << ToHex(key) << " length " << data.size();
        }
    }
}

}  // namespace
}  // namespace kalvex::test
