// SPDX-License-Identifier: MIT
// Every AES backend of the list with the key aliasing the block, and the
// choice among them (the known answers and the model, for AES and DES alike,
// are in block_backends_test.cpp).
#include "aes/aes_backends.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "each_backend.hpp"

namespace kalvex::test {
namespace {

using Block16 = std::array<std::uint8_t, 16>;

using AesBackend = EachBackend<aes::Backend>;

// The key read whole before the block is written: the block doubling as key.
TEST_P(AesBackend, KeyAliasingTheBlock) {
    const Block16 key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    for (auto code : {backend().encrypt, backend().decrypt}) {
        Block16 separate = key, shared = key;
        code(separate, key);
        code(shared, shared);
        EXPECT_EQ(shared, separate);
    }
}

KALVEX_EACH_BACKEND(AesBackend, aes::kBackendList);

}  // namespace
}  // namespace kalvex::test
