// SPDX-License-Identifier: MIT
// What an AES backend leaves on the stack below its caller: nothing that
// depends on the key or the block.
// Kept beside tests/residue because it also runs on aarch64 and s390x.
//
// The stack below a caller is painted, a backend runs, and the same region is
// read back, once with one key and block and once with another. Return
// addresses and saved registers come out the same both times; a byte that
// differs is the key's or the data's, left behind by a spill or a schedule
// that was not wiped. The three steps are calls from one frame, so they use
// the same addresses. (Reading the region back reads bytes no object owns;
// the compiler is kept from assuming anything about them by volatile reads.
// Sanitizer builds change every frame and are skipped.)
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "aes/aes_backends.hpp"
#include "each_backend.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KALVEX_SANITIZED 1
#endif
#endif

namespace kalvex::test {
namespace {

using AesBackend = aes::Backend;
constexpr std::size_t kRegion = 8192;
using Region = std::array<std::uint8_t, kRegion>;

__attribute__((noinline)) void Paint() {
    volatile std::uint8_t area[kRegion];
    for (std::size_t i = 0; i < kRegion; ++i) area[i] = 0x5a;
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

// Reads what the calls before it left where its array lies: uninitialised
// by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((noinline)) void ReadBack(Region& out) {
    volatile std::uint8_t area[kRegion];
    for (std::size_t i = 0; i < kRegion; ++i) out[i] = area[i];
}
#pragma GCC diagnostic pop

// The block and key are made by the test body, a frame above, so that
// nothing of the harness's own that depends on them is in the region or in a
// register of this caller (which a backend may save on the stack).
[[maybe_unused]] __attribute__((noinline)) void RunOnPaintedStack(
    const AesBackend& backend, bool encrypt, std::array<std::uint8_t, 16>& block,
    const std::array<std::uint8_t, 16>& key, Region& out) {
    Paint();
    (encrypt ? backend.encrypt : backend.decrypt)(block, key);
    ReadBack(out);
}

using AesStackResidue = EachBackend<AesBackend>;

TEST_P(AesStackResidue, NoKeyOrDataDependentBytesBelowTheCaller) {
#if KALVEX_SANITIZED
    GTEST_SKIP() << "frames differ under the sanitizers";
#else
    for (bool encrypt : {true, false}) {
        // One block, key and region for both runs, so that the harness's own
        // pointers (which a backend may save on the stack) are the same.
        static Region scratch;
        Region first{}, second{};
        std::array<std::uint8_t, 16> block, key;
        for (std::size_t seed : {1u, 2u}) {
            for (std::size_t i = 0; i < 16; ++i) {
                block[i] = static_cast<std::uint8_t>(seed * 7 + i * 13);
                key[i] = static_cast<std::uint8_t>(seed * 29 + i * 3 + 1);
            }
            RunOnPaintedStack(backend(), encrypt, block, key, scratch);
            (seed == 1 ? first : second) = scratch;
        }
        std::size_t differing = 0;
        std::string where;
        for (std::size_t i = 0; i < kRegion; ++i) {
            if (first[i] != second[i]) {
                if (differing++ < 8) {
                    where += ' ';
                    where += std::to_string(kRegion - i);
                }
            }
        }
        EXPECT_EQ(differing, 0u) << (encrypt ? "encryption" : "decryption")
                                 << " leaves key- or data-dependent bytes on the stack, at" << where
                                 << " bytes below the region's top";
    }
#endif
}

KALVEX_EACH_BACKEND(AesStackResidue, aes::kBackendList);

}  // namespace
}  // namespace kalvex::test
