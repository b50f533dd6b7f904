// SPDX-License-Identifier: MIT
// AES-128 backends: interchangeable implementations of one-block encryption
// and decryption with the key schedule included, of ECB over many blocks with
// one key expansion, and the choice among them: a list for single blocks and
// a list for arrays, as DES keeps (the best code for one block is not the
// best for many).
//
// Every single-block backend reads the whole key and block before it writes
// the block, so the caller may pass a key that overlaps the block. An array
// backend expands the whole key before it writes a block.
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

// ECB over `blocks` consecutive 16-byte blocks at `data`, the key expanded
// once for all of them.
using ArrayFunction = void(std::uint8_t* data, std::size_t blocks, Key key);

// Defines a backend's EncryptBlocks and DecryptBlocks as Run<true> and
// Run<false> (a function template, or a variable template of a function
// pointer, taking the ArrayFunction's arguments).
#define KALVEX_AES_ARRAY_FUNCTIONS(Run)                                   \
    void EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) { \
        Run<true>(data, blocks, key);                                     \
    }                                                                     \
    void DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) { \
        Run<false>(data, blocks, key);                                    \
    }

// {name, supported, encrypt, decrypt}: a list of single-block backends and a
// list of array backends.
using Backend = common::EncryptDecryptBackend<BlockFunction>;
using ArrayBackend = common::EncryptDecryptBackend<ArrayFunction>;

// VAES on 512-bit vectors (aes_vaes512.cpp): four blocks a vector, four
// vectors in flight; arrays only.
namespace vaes512 {
inline bool Supported() {
    return common::CpuHas(common::kCpuVaes | common::kCpuAvx512 | common::kCpuAvx2 |
                          common::kCpuAesNi);
}
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace vaes512

// VAES on 256-bit vectors (aes_vaes.cpp): two blocks a vector, four vectors
// in flight; arrays only.
namespace vaes {
inline bool Supported() {
    return common::CpuHas(common::kCpuVaes | common::kCpuAvx2 | common::kCpuAesNi);
}
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace vaes

// AES-NI in VEX encoding (aes_x86ni_avx.cpp, built with -mavx -maes; 32-bit
// x86 only): where the CPU has AVX2, as the other VEX-encoded backends do.
namespace x86ni_avx {
inline bool Supported() {
    return common::CpuHas(common::kCpuSse2 | common::kCpuAesNi | common::kCpuAvx2);
}
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace x86ni_avx

// AES-NI (aes_x86ni.cpp, built with -maes -msse2).
namespace x86ni {
inline bool Supported() { return common::CpuHas(common::kCpuSse2 | common::kCpuAesNi); }
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace x86ni

// SSSE3 vector permutes (aes_ssse3.cpp, built with the baseline flags, its
// code in an SSSE3 region of its own): constant time, for x86 CPUs without
// AES-NI.
namespace ssse3 {
inline bool Supported() { return common::CpuHas(common::kCpuSse2 | common::kCpuSsse3); }
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace ssse3

// The ARMv8 cryptography extension (aes_armv8.cpp, built with +crypto).
namespace armv8 {
inline bool Supported() { return common::CpuHas(common::kCpuNeon | common::kCpuArmAes); }
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace armv8

// Bit-sliced (aes_bitsliced.cpp): plain C++, constant time, runs everywhere;
// the fallback.
namespace bitsliced {
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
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

inline constexpr std::array kArrayBackendList = {
#if KALVEX_HAVE_AES_VAES512
    ArrayBackend{"vaes512", vaes512::Supported, vaes512::EncryptBlocks, vaes512::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_VAES
    ArrayBackend{"vaes", vaes::Supported, vaes::EncryptBlocks, vaes::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_X86NI_AVX
    ArrayBackend{"x86ni-avx", x86ni_avx::Supported, x86ni_avx::EncryptBlocks,
                 x86ni_avx::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_X86NI
    ArrayBackend{"x86ni", x86ni::Supported, x86ni::EncryptBlocks, x86ni::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_SSSE3
    ArrayBackend{"ssse3", ssse3::Supported, ssse3::EncryptBlocks, ssse3::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_ARMV8
    ArrayBackend{"armv8", armv8::Supported, armv8::EncryptBlocks, armv8::DecryptBlocks},
#endif
    ArrayBackend{"bitsliced", common::AlwaysSupported, bitsliced::EncryptBlocks,
                 bitsliced::DecryptBlocks},
};

}  // namespace kalvex::aes
