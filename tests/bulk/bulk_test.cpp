// SPDX-License-Identifier: MIT
// The bulk interface against tests/model and the exports: the block ciphers
// over random lengths (whole blocks and tails, up to several bit-sliced and
// vector batches) and keys, a key lying inside the data, the RC4 stream
// continued across pieces of random sizes, and the C spelling of the calls.
// Also run with CPU features cleared (tests/CMakeLists.txt), so every
// backend each family chooses is reached.
#include "bulk/bulk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "kalvex.h"
#include "model/model.hpp"
#include "support/random.hpp"

extern "C" void BulkFromC(std::uint8_t* data, std::size_t len, const std::uint8_t key[16]);

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using bulk::Cipher;
using bulk::Direction;

// The model on one block of `cipher`.
using ModelBlock = void(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t);

struct CipherCase {
    const char* name;
    Cipher cipher;
    ModelBlock* model_encrypt;
    ModelBlock* model_decrypt;
    ModelBlock* export_encrypt;
    ModelBlock* export_decrypt;
};

const CipherCase kCiphers[] = {
    {"des", Cipher::kDes, model::EncodeDES, model::DecodeDES, EncodeDES, DecodeDES},
    {"idea", Cipher::kIdea, model::EncodeIdea, model::DecodeIdea, EncodeIdea, DecodeIdea},
    {"aes", Cipher::kAes, model::EncodeAes, model::DecodeAes, EncodeAes, DecodeAes},
};

// `data` through `function` block by block, the tail left as it is.
Bytes PerBlock(ModelBlock* function, Bytes data, const Bytes& key, std::size_t block_size) {
    for (std::size_t at = 0; at + block_size <= data.size(); at += block_size) {
        function(data.data() + at, static_cast<std::int32_t>(block_size) - 1, key.data(),
                 static_cast<std::int32_t>(key.size()) - 1);
    }
    return data;
}

// The array exports, where the cipher has them: one call over the whole.
Bytes ArrayExport(Cipher cipher, Direction direction, Bytes data, const Bytes& key) {
    using Array =
        void(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t);
    Array* function = cipher == Cipher::kDes
                          ? (direction == Direction::kEncrypt ? EncodeArrayDES : DecodeArrayDES)
                          : (direction == Direction::kEncrypt ? EncodeArrayIdea : DecodeArrayIdea);
    const auto len = static_cast<std::int32_t>(data.size());
    function(data.data(), len - 1, key.data(), static_cast<std::int32_t>(key.size()) - 1, len);
    return data;
}

Bytes Bulk(Cipher cipher, Direction direction, Bytes data, const Bytes& key) {
    bulk::CodeBlocks(cipher, direction, data, key.data());
    return data;
}

// Lengths that reach every path: none, under one block, single blocks, the
// table tail, whole SSE2/AVX2/AVX-512 batches of DES and AVX2 groups of
// IDEA with and without tails, and beyond one AVX-512 batch.
constexpr std::size_t kLengths[] = {0,    1,    7,    8,    15,   16,   17,
                                    24,   127,  128,  136,  1024, 1032, 2048,
                                    2104, 4096, 4103, 4160, 5120, 8200, 65536 + 9};

void PrintTo(const CipherCase& c, std::ostream* out) { *out << c.name; }

class BulkCipher : public ::testing::TestWithParam<CipherCase> {};

TEST_P(BulkCipher, MatchesModelAndExportsOverRandomLengthsAndKeys) {
    const CipherCase& c = GetParam();
    const std::size_t block = bulk::BlockSize(c.cipher);
    Random rng(0xB01C0000ull + static_cast<std::uint64_t>(c.cipher));
    std::vector<std::size_t> lengths(std::begin(kLengths), std::end(kLengths));
    for (int n = 0; n < 60; ++n) lengths.push_back(rng.Size(0, 6000));
    for (std::size_t len : lengths) {
        const Bytes key = rng.Bytes(bulk::KeySize(c.cipher));
        const Bytes plain = rng.Bytes(len);
        const Bytes expected = PerBlock(c.model_encrypt, plain, key, block);
        const Bytes encrypted = Bulk(c.cipher, Direction::kEncrypt, plain, key);
        ASSERT_EQ(encrypted, expected) << c.name << " encrypt, " << len << " bytes";
        ASSERT_EQ(Bulk(c.cipher, Direction::kDecrypt, encrypted, key),
                  PerBlock(c.model_decrypt, encrypted, key, block))
            << c.name << " decrypt, " << len << " bytes";
        ASSERT_EQ(Bulk(c.cipher, Direction::kDecrypt, encrypted, key), plain)
            << c.name << " round trip, " << len << " bytes";
        if (c.cipher == Cipher::kAes) {
            ASSERT_EQ(encrypted, PerBlock(c.export_encrypt, plain, key, block))
                << "aes against EncodeAes, " << len << " bytes";
        } else {
            ASSERT_EQ(encrypted, ArrayExport(c.cipher, Direction::kEncrypt, plain, key))
                << c.name << " against the array export, " << len << " bytes";
            ASSERT_EQ(PerBlock(c.export_decrypt, encrypted, key, block), plain)
                << c.name << " against the block export, " << len << " bytes";
        }
    }
}

// A key that lies inside the data (in its first block, then its last) is
// read as it stood on entry, although the blocks holding it are written.
TEST_P(BulkCipher, KeyInsideTheDataIsReadAsItStoodOnEntry) {
    const CipherCase& c = GetParam();
    const std::size_t block = bulk::BlockSize(c.cipher), key_size = bulk::KeySize(c.cipher);
    Random rng(0xB01C1000ull + static_cast<std::uint64_t>(c.cipher));
    for (std::size_t len : {std::size_t{16}, std::size_t{1032}, std::size_t{4160 + 16}}) {
        for (std::size_t key_at : {std::size_t{0}, len - key_size}) {
            for (Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
                Bytes data = rng.Bytes(len);
                const Bytes key(data.begin() + static_cast<std::ptrdiff_t>(key_at),
                                data.begin() + static_cast<std::ptrdiff_t>(key_at + key_size));
                const Bytes expected =
                    PerBlock(direction == Direction::kEncrypt ? c.model_encrypt : c.model_decrypt,
                             data, key, block);
                bulk::CodeBlocks(c.cipher, direction, data, data.data() + key_at);
                ASSERT_EQ(data, expected) << c.name << ", " << len << " bytes, key at " << key_at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, BulkCipher, ::testing::ValuesIn(kCiphers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The model's stream over `data` in one CodeRC4 call from a fresh key.
Bytes ModelRc4(const Bytes& key, Bytes data) {
    std::array<std::uint8_t, 256> state;
    const auto key_len = static_cast<std::int32_t>(key.size());
    model::MakeRC4Key(state.data(), 255, key.data(), key_len - 1, key_len);
    const auto len = static_cast<std::int32_t>(data.size());
    model::CodeRC4(data.data(), len - 1, len, state.data(), 255);
    return data;
}

// Data coded in pieces of random sizes (empty ones included) gives the bytes
// of one call over the whole; keys of 0..300 bytes (past 256 only the first
// 256 count).
TEST(BulkRc4, PiecesGiveTheStreamOfOneCall) {
    Random rng(0xB01C2000ull);
    for (int n = 0; n < 400; ++n) {
        const Bytes key = rng.Bytes(n < 40 ? static_cast<std::size_t>(n) * 8 : rng.Size(0, 300));
        const Bytes plain = rng.Bytes(rng.Size(0, 5000));
        const Bytes used_key(
            key.begin(),
            key.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(key.size()), 256));
        const Bytes expected = ModelRc4(used_key, plain);
        Bytes data = plain;
        bulk::Rc4Stream stream(key);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t piece = std::min(data.size() - at, rng.Size(0, 700));
            stream.Code(std::span(data).subspan(at, piece));
            at += piece;
        }
        ASSERT_EQ(data, expected) << "case " << n << ", key of " << key.size() << " bytes";
    }
}

// Restart puts the indices back to zero and keeps the permutation: each
// piece then gets what a CodeRC4 call on the carried state gives it.
TEST(BulkRc4, RestartCodesEachPieceAsCodeRC4Does) {
    Random rng(0xB01C3000ull);
    const Bytes key = rng.Bytes(16);
    std::array<std::uint8_t, 256> state;
    MakeRC4Key(state.data(), 255, key.data(), 15, 16);
    bulk::Rc4Stream stream(key);
    for (int piece = 0; piece < 20; ++piece) {
        Bytes expected = rng.Bytes(rng.Size(1, 900)), actual = expected;
        const auto len = static_cast<std::int32_t>(expected.size());
        CodeRC4(expected.data(), len - 1, len, state.data(), 255);
        stream.Restart();
        stream.Code(actual);
        ASSERT_EQ(actual, expected) << "piece " << piece;
    }
}

// The calls as C code makes them, against the same calls from here (at
// lengths from one byte: the C side splits the buffer in two).
TEST(BulkFromC, TheCHeaderGivesTheSameCalls) {
    Random rng(0xB01C4000ull);
    const Bytes key = rng.Bytes(16);
    for (std::size_t len : {std::size_t{1}, std::size_t{9}, std::size_t{1000}, std::size_t{4111}}) {
        Bytes from_c = rng.Bytes(len), expected = from_c;
        BulkFromC(from_c.data(), from_c.size(), key.data());
        bulk::Encrypt<Cipher::kAes>(expected, std::span<const std::uint8_t, 16>(key.data(), 16));
        bulk::Encrypt<Cipher::kDes>(expected, std::span<const std::uint8_t, 8>(key.data(), 8));
        bulk::Encrypt<Cipher::kIdea>(expected, std::span<const std::uint8_t, 16>(key.data(), 16));
        expected = ModelRc4(key, expected);
        ASSERT_EQ(from_c, expected) << len << " bytes";
    }
}

}  // namespace
}  // namespace kalvex::test
