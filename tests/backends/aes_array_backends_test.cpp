// SPDX-License-Identifier: MIT
// Every AES array backend of the list, forced in turn: for every block count
// up to a few vector groups (each tail after whole groups and whole vectors)
// and some large ones, under random keys, encryption against the model and
// the single-block export block by block, decryption against the model and
// as the inverse; the bytes after the last block stay as they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "aes/aes_backends.hpp"
#include "each_backend.hpp"
#include "kalvex.h"
#include "model/model.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key16 = std::array<std::uint8_t, 16>;
using BlockCall = void (*)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t);

// `call` on each of the first `blocks` blocks of `data`.
Bytes EachBlockOf(Bytes data, std::size_t blocks, const Key16& key, BlockCall call) {
    for (std::size_t b = 0; b < blocks; ++b) call(data.data() + 16 * b, 15, key.data(), 15);
    return data;
}

using AesArrayBackend = EachBackend<aes::ArrayBackend>;

TEST_P(AesArrayBackend, MatchesModelAndSingleBlocksForEveryCount) {
    Random rng(0x4145535f41525259u);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 80; ++n) counts.push_back(n);
    for (std::size_t n : {127, 128, 129, 1000, 4099}) counts.push_back(n);
    for (const std::size_t blocks : counts) {
        const auto key = rng.Filled<Key16>();
        // One block more than is coded: it must come out as it went in.
        const Bytes plain = rng.Bytes(16 * blocks + 16);
        Bytes encrypted = plain;
        backend().encrypt(encrypted.data(), blocks, key);
        ASSERT_EQ(encrypted, EachBlockOf(plain, blocks, key, model::EncodeAes))
            << "encrypt, " << blocks << " blocks";
        ASSERT_EQ(encrypted, EachBlockOf(plain, blocks, key, EncodeAes))
            << "encrypt against EncodeAes, " << blocks << " blocks";
        Bytes decrypted = plain;
        backend().decrypt(decrypted.data(), blocks, key);
        ASSERT_EQ(decrypted, EachBlockOf(plain, blocks, key, model::DecodeAes))
            << "decrypt, " << blocks << " blocks";
        backend().decrypt(encrypted.data(), blocks, key);
        ASSERT_EQ(encrypted, plain) << "round trip, " << blocks << " blocks";
    }
}

KALVEX_EACH_BACKEND(AesArrayBackend, aes::kArrayBackendList);

}  // namespace
}  // namespace kalvex::test
