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
#include <type_traits>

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

// Bit-sliced over eight blocks at a time with WebAssembly SIMD
// (aes_simd128_bitsliced.cpp): built into the WebAssembly module only, where
// the engine that loads the module has SIMD; arrays only.
namespace simd128_bitsliced {
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace simd128_bitsliced

// Bit-sliced (aes_bitsliced.cpp): plain C++, constant time, runs everywhere;
// the fallback.
namespace bitsliced {
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace bitsliced

// Every backend, best first, the fallback last: its one-block functions
// (none for the wide-vector ones, which gain nothing on one block) and its
// array functions.
struct BackendFunctions {
    const char* name;
    bool (*supported)();
    BlockFunction *encrypt = nullptr, *decrypt = nullptr;
    ArrayFunction *encrypt_blocks = nullptr, *decrypt_blocks = nullptr;
};

inline constexpr std::array kBackends = {
#if KALVEX_HAVE_AES_VAES512
    BackendFunctions{"vaes512", vaes512::Supported, nullptr, nullptr, vaes512::EncryptBlocks,
                     vaes512::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_VAES
    BackendFunctions{"vaes", vaes::Supported, nullptr, nullptr, vaes::EncryptBlocks,
                     vaes::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_X86NI_AVX
    BackendFunctions{"x86ni-avx", x86ni_avx::Supported, x86ni_avx::Encrypt, x86ni_avx::Decrypt,
                     x86ni_avx::EncryptBlocks, x86ni_avx::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_X86NI
    BackendFunctions{"x86ni", x86ni::Supported, x86ni::Encrypt, x86ni::Decrypt,
                     x86ni::EncryptBlocks, x86ni::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_SSSE3
    BackendFunctions{"ssse3", ssse3::Supported, ssse3::Encrypt, ssse3::Decrypt,
                     ssse3::EncryptBlocks, ssse3::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_ARMV8
    BackendFunctions{"armv8", armv8::Supported, armv8::Encrypt, armv8::Decrypt,
                     armv8::EncryptBlocks, armv8::DecryptBlocks},
#endif
#if KALVEX_HAVE_AES_SIMD128_BITSLICED
    BackendFunctions{"simd128-bitsliced", common::AlwaysSupported, nullptr, nullptr,
                     simd128_bitsliced::EncryptBlocks, simd128_bitsliced::DecryptBlocks},
#endif
    BackendFunctions{"bitsliced", common::AlwaysSupported, bitsliced::Encrypt, bitsliced::Decrypt,
                     bitsliced::EncryptBlocks, bitsliced::DecryptBlocks},
};

// The list of the backends that have the pair of functions kEncrypt and
// kDecrypt (members of BackendFunctions), in kBackends' order.
template <auto kEncrypt, auto kDecrypt>
constexpr auto ListOf() {
    constexpr std::size_t kCount = [] {
        std::size_t n = 0;
        for (const BackendFunctions& b : kBackends) n += b.*kEncrypt != nullptr;
        return n;
    }();
    using Function = std::remove_pointer_t<std::remove_cvref_t<decltype(kBackends[0].*kEncrypt)>>;
    std::array<common::EncryptDecryptBackend<Function>, kCount> list{};
    std::size_t n = 0;
    for (const BackendFunctions& b : kBackends) {
        if (b.*kEncrypt != nullptr) list[n++] = {b.name, b.supported, b.*kEncrypt, b.*kDecrypt};
    }
    return list;
}

inline constexpr auto kBackendList =
    ListOf<&BackendFunctions::encrypt, &BackendFunctions::decrypt>();
inline constexpr auto kArrayBackendList =
    ListOf<&BackendFunctions::encrypt_blocks, &BackendFunctions::decrypt_blocks>();
static_assert(kBackendList.back().supported == common::AlwaysSupported &&
              kArrayBackendList.back().supported == common::AlwaysSupported);

}  // namespace kalvex::aes
