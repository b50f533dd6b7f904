// SPDX-License-Identifier: MIT
// AES-128 backends: interchangeable implementations of one-block encryption
// and decryption with the key schedule included, and the choice among them.
//
// Every backend reads the whole key and block before it writes the block, so
// the caller may pass a key that overlaps the block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/backend_list.hpp"
#include "common/cpu_features.hpp"

namespace kalvex::aes {

inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kKeySize = 16;

using Block = std::span<std::uint8_t, kBlockSize>;
using Key = std::span<const std::uint8_t, kKeySize>;

// What every backend offers, twice (encryption and decryption): one block
// in place.
using BlockFunction = void(Block block, Key key);

// {name, supported, encrypt, decrypt}.
using Backend = common::EncryptDecryptBackend<BlockFunction>;

// AES-NI in VEX encoding (aes_x86ni_avx.cpp, built with -mavx -maes; 32-bit
// x86 only): where the CPU has AVX2, as the other VEX-encoded backends do.
namespace x86ni_avx {
inline bool Supported() {
    return common::CpuHas(common::kCpuSse2 | common::kCpuAesNi | common::kCpuAvx2);
}
BlockFunction Encrypt, Decrypt;
}  // namespace x86ni_avx

// AES-NI (aes_x86ni.cpp, built with -maes -msse2).
namespace x86ni {
inline bool Supported() { return common::CpuHas(common::kCpuSse2 | common::kCpuAesNi); }
BlockFunction Encrypt, Decrypt;
}  // namespace x86ni

// SSSE3 vector permutes (aes_ssse3.cpp, built with the baseline flags, its
// code in an SSSE3 region of its own): constant time, for x86 CPUs without
// AES-NI.
namespace ssse3 {
inline bool Supported() { return common::CpuHas(common::kCpuSse2 | common::kCpuSsse3); }
BlockFunction Encrypt, Decrypt;
}  // namespace ssse3

// The ARMv8 cryptography extension (aes_armv8.cpp, built with +crypto).
namespace armv8 {
inline bool Supported() { return common::CpuHas(common::kCpuNeon | common::kCpuArmAes); }
BlockFunction Encrypt, Decrypt;
}  // namespace armv8

// Bit-sliced (aes_bitsliced.cpp): plain C++, constant time, runs everywhere;
// the fallback.
namespace bitsliced {
BlockFunction Encrypt, Decrypt;
}  // namespace bitsliced

// Best first; the fallback last.
inline constexpr std::array kBackendList = {
#if KALVEX_HAVE_AES_X86NI_AVX
    Backend{"x86ni-avx", x86ni_avx::Supported, x86ni_avx::Encrypt, x86ni_avx::Decrypt},
#endif
#if KALVEX_HAVE_AES_X86NI
    Backend{"x86ni", x86ni::Supported, x86ni::Encrypt, x86ni::Decrypt},
#endif
#if KALVEX_HAVE_AES_SSSE3
    Backend{"ssse3", ssse3::Supported, ssse3::Encrypt, ssse3::Decrypt},
#endif
#if KALVEX_HAVE_AES_ARMV8
    Backend{"armv8", armv8::Supported, armv8::Encrypt, armv8::Decrypt},
#endif
    Backend{"bitsliced", common::AlwaysSupported, bitsliced::Encrypt, bitsliced::Decrypt},
};

}  // namespace kalvex::aes
