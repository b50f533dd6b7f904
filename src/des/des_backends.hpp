// SPDX-License-Identifier: MIT
// DES backends, chosen separately for single blocks and for arrays: the
// fastest code for one block (where the key schedule dominates) is not the
// fastest for many (where the bit-sliced rounds win).
//
// Every backend takes the raw 8-byte key (parity bits included), builds the
// schedule it needs inside the call and wipes it before returning. A
// single-block function reads the whole key and block before writing the
// block (the caller may pass a key that overlaps it). All backends give the
// same bytes; they differ in speed and in the CPUs they run on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/backend_list.hpp"
#include "common/cpu_features.hpp"

namespace kalvex::des {

inline constexpr std::size_t kBlockSize = 8;
inline constexpr std::size_t kKeySize = 8;

using Block = std::span<std::uint8_t, kBlockSize>;
using Key = std::span<const std::uint8_t, kKeySize>;

// The direction of the code that the backends share between encryption and
// decryption (a template argument).
enum class Direction { kEncrypt, kDecrypt };

// The subkey, by its iteration of the key schedule (0..15), that round i
// (0..15) of a run in `direction` takes: decryption takes them backwards. The
// map is its own inverse.
constexpr std::size_t SubkeyOfRound(Direction direction, std::size_t i) {
    return direction == Direction::kEncrypt ? i : 15 - i;
}

// What the backends offer, each twice (encryption and decryption): one
// block in place, and ECB over `blocks` consecutive 8-byte blocks starting
// at `data`.
using BlockFunction = void(Block block, Key key);
using ArrayFunction = void(std::uint8_t* data, std::size_t blocks, Key key);

// {name, supported, encrypt, decrypt}: a list of single-block backends and a
// list of array backends.
using BlockBackend = common::EncryptDecryptBackend<BlockFunction>;
using ArrayBackend = common::EncryptDecryptBackend<ArrayFunction>;

// Word-oriented table DES (des_table.cpp): runs everywhere, the fallback of
// both lists and the short tail of the bit-sliced arrays.
namespace table {
BlockFunction Encrypt, Decrypt;
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace table

// Bit-sliced over 128 blocks at a time with SSE2 (des_sse2_bitsliced.cpp).
namespace sse2_bitsliced {
inline bool Supported() { return common::CpuHas(common::kCpuSse2); }
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace sse2_bitsliced

// Bit-sliced over 256 blocks at a time with AVX2 (des_avx2_bitsliced.cpp).
namespace avx2_bitsliced {
inline bool Supported() { return common::CpuHas(common::kCpuAvx2); }
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace avx2_bitsliced

// One block with AVX2 (des_avx2_gather.cpp): the key schedule and the
// permutations IP and IP^-1 as vector bit gathers, the rounds those of the
// table code.
namespace avx2_gather {
inline bool Supported() { return common::CpuHas(common::kCpuAvx2); }
BlockFunction Encrypt, Decrypt;
}  // namespace avx2_gather

// Bit-sliced over 512 blocks at a time with AVX-512F
// (des_avx512_bitsliced.cpp). Compiled for AVX-512F, which lets the compiler
// use AVX2 instructions too: it needs both (every AVX-512 CPU has AVX2, and a
// mask that clears avx2 then clears this backend as well).
namespace avx512_bitsliced {
inline bool Supported() { return common::CpuHas(common::kCpuAvx512 | common::kCpuAvx2); }
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace avx512_bitsliced

// Bit-sliced over 128 blocks at a time with WebAssembly SIMD
// (des_simd128_bitsliced.cpp): built into the WebAssembly module only, where
// the engine that loads the module has SIMD.
namespace simd128_bitsliced {
ArrayFunction EncryptBlocks, DecryptBlocks;
}  // namespace simd128_bitsliced

// Best first; the fallback last.
inline constexpr std::array kBlockBackendList = {
#if KALVEX_HAVE_DES_AVX2_GATHER
    BlockBackend{"avx2-gather", avx2_gather::Supported, avx2_gather::Encrypt, avx2_gather::Decrypt},
#endif
    BlockBackend{"table", common::AlwaysSupported, table::Encrypt, table::Decrypt},
};

inline constexpr std::array kArrayBackendList = {
#if KALVEX_HAVE_DES_AVX512_BITSLICED
    ArrayBackend{"avx512-bitsliced", avx512_bitsliced::Supported, avx512_bitsliced::EncryptBlocks,
                 avx512_bitsliced::DecryptBlocks},
#endif
#if KALVEX_HAVE_DES_AVX2_BITSLICED
    ArrayBackend{"avx2-bitsliced", avx2_bitsliced::Supported, avx2_bitsliced::EncryptBlocks,
                 avx2_bitsliced::DecryptBlocks},
#endif
#if KALVEX_HAVE_DES_SSE2_BITSLICED
    ArrayBackend{"sse2-bitsliced", sse2_bitsliced::Supported, sse2_bitsliced::EncryptBlocks,
                 sse2_bitsliced::DecryptBlocks},
#elif KALVEX_HAVE_DES_SIMD128_BITSLICED  // the WebAssembly build's, where there is no SSE2
    ArrayBackend{"simd128-bitsliced", common::AlwaysSupported, simd128_bitsliced::EncryptBlocks,
                 simd128_bitsliced::DecryptBlocks},
#endif
    ArrayBackend{"table", common::AlwaysSupported, table::EncryptBlocks, table::DecryptBlocks},
};

}  // namespace kalvex::des
