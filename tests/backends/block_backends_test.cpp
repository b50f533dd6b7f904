// SPDX-License-Identifier: MIT
// Every backend of the two lists whose entries code one block in place with a
// key (AES, and DES one block at a time), against the known answers of the
// cipher's file and against tests/model over random keys and blocks. Both
// families run the same checks; only the facts of the cipher differ.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "aes/aes_backends.hpp"
#include "des/des_backends.hpp"
#include "each_backend.hpp"
#include "model/model.hpp"
#include "support/known_answers.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ModelExport = void (*)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t);

// One entry of either list, its routines taking and giving byte vectors (a
// longer key cut to the bytes the routine reads, as the exports hand it
// over), with its cipher's sizes, known-answer file and model exports, and
// the seed of its random cases.
struct BlockCipherBackend {
    const char* name;
    bool (*supported)();
    std::function<Bytes(Bytes, const Bytes&)> encrypt, decrypt;
    std::size_t block_size, key_size;
    const char* vectors;
    ModelExport model_encrypt, model_decrypt;
    std::uint64_t seed;
};

template <std::size_t BlockSize, std::size_t KeySize, typename Entry, std::size_t kCount>
std::vector<BlockCipherBackend> Described(const std::array<Entry, kCount>& list,
                                          const char* vectors, ModelExport model_encrypt,
                                          ModelExport model_decrypt, std::uint64_t seed) {
    std::vector<BlockCipherBackend> described;
    for (const Entry& entry : list) {
        described.push_back({entry.name, entry.supported,
                             OnVectors<BlockSize, KeySize>(entry.encrypt),
                             OnVectors<BlockSize, KeySize>(entry.decrypt), BlockSize, KeySize,
                             vectors, model_encrypt, model_decrypt, seed});
    }
    return described;
}

std::span<const BlockCipherBackend> AesBackends() {
    static const std::vector<BlockCipherBackend> list = Described<16, 16>(
        aes::kBackendList, "aes.vec", model::EncodeAes, model::DecodeAes, 0x4145534e49ull);
    return list;
}

std::span<const BlockCipherBackend> DesBlockBackends() {
    static const std::vector<BlockCipherBackend> list = Described<8, 8>(
        des::kBlockBackendList, "des.vec", model::EncodeDES, model::DecodeDES, 0x4445535F424C4B31u);
    return list;
}

using BlockBackend = EachBackend<BlockCipherBackend>;

TEST_P(BlockBackend, KnownAnswers) {
    ExpectBlockKnownAnswers(BlockKnownAnswers(backend().vectors), backend().encrypt,
                            backend().decrypt);
}

// 5000 random keys and blocks: encrypt and decrypt give the model's result
// (decrypt of the ciphertext and of an arbitrary block), and decrypt undoes
// encrypt.
TEST_P(BlockBackend, MatchesModelOnRandomInputs) {
    const BlockCipherBackend& b = backend();
    const auto block_high = static_cast<std::int32_t>(b.block_size) - 1;
    const auto key_high = static_cast<std::int32_t>(b.key_size) - 1;
    Random rng(b.seed);
    for (int n = 0; n < 5000; ++n) {
        const Bytes key = rng.Bytes(b.key_size);
        const Bytes block = rng.Bytes(b.block_size), other = rng.Bytes(b.block_size);
        Bytes expected = block;
        b.model_encrypt(expected.data(), block_high, key.data(), key_high);
        Bytes actual = b.encrypt(block, key);
        ASSERT_EQ(actual, expected) << "encrypt, case " << n;
        b.model_decrypt(expected.data(), block_high, key.data(), key_high);
        actual = b.decrypt(actual, key);
        ASSERT_EQ(actual, expected) << "decrypt of the ciphertext, case " << n;
        ASSERT_EQ(actual, block) << "round trip, case " << n;
        expected = other;
        b.model_decrypt(expected.data(), block_high, key.data(), key_high);
        ASSERT_EQ(b.decrypt(other, key), expected) << "decrypt of an arbitrary block, case " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Aes, BlockBackend, ::testing::ValuesIn(EntriesOf(AesBackends())),
                         BackendName());
INSTANTIATE_TEST_SUITE_P(DesBlock, BlockBackend, ::testing::ValuesIn(EntriesOf(DesBlockBackends())),
                         BackendName());

}  // namespace
}  // namespace kalvex::test
