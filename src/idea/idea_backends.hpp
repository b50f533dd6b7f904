// SPDX-License-Identifier: MIT
// IDEA backends: interchangeable implementations of this library's key
// schedule, the one-block transform and the transform over many blocks, and
// the choice among them. Every backend gives the same bytes for every input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/backend_list.hpp"
#include "common/cpu_features.hpp"

namespace kalvex::idea {

inline constexpr std::size_t kBlockSize = 8;
inline constexpr std::size_t kKeySize = 16;
inline constexpr std::size_t kSubkeyCount = 52;

using Block = std::span<std::uint8_t, kBlockSize>;
using Key = std::span<const std::uint8_t, kKeySize>;

// 52 subkeys: six per round for eight rounds, then four for the output
// transformation. Encryption and decryption tables share the layout.
using SubkeyTable = std::array<std::uint16_t, kSubkeyCount>;
// A table as the block functions read it.
using Subkeys = std::span<const std::uint16_t, kSubkeyCount>;

// The operations every backend offers, each type named once here.
//
// The encryption table of `key`, or the decryption table when `encrypt` is
// false.
using MakeTableFunction = void(Key key, SubkeyTable& table, bool encrypt);
// The decryption table that undoes `encryption`.
using InvertTableFunction = void(const SubkeyTable& encryption, SubkeyTable& decryption);
// One block in place under a table, the whole table read before the block
// (so the two may overlap).
using ApplyTableFunction = void(Block block, Subkeys table);
// ECB over `count` consecutive 8-byte blocks at `data`.
using ApplyTableToBlocksFunction = void(std::uint8_t* data, std::size_t count, Subkeys table);
// The key's table and one block under it, nothing of the key left behind;
// the whole key is read before the block is written.
using ApplyKeyFunction = void(Block block, Key key, bool encrypt);

// {name, supported, the five operations}.
struct Backend {
    const char* name;
    bool (*supported)();
    MakeTableFunction* make_table;
    InvertTableFunction* invert_table;
    ApplyTableFunction* block;
    ApplyTableToBlocksFunction* blocks;
    ApplyKeyFunction* apply_key;
};

// Prepared-subkey code (idea_prepared.cpp): a 64-bit word-oriented key
// schedule, one batched inversion for the decryption table and a block with a
// shorter multiplication; SSE2 where the target has it. Runs everywhere, the
// fallback.
namespace prepared {
MakeTableFunction MakeTable;
InvertTableFunction InvertTable;
ApplyTableFunction ApplyTable;
ApplyTableToBlocksFunction ApplyTableToBlocks;
ApplyKeyFunction ApplyKey;
}  // namespace prepared

// SSE2 (idea_sse2.cpp): the prepared block and inversion, with the tables
// built in vector registers (the working key in one, eight subkeys a step);
// for 32-bit x86, whose baseline has no SSE2 (on x86-64 the prepared
// backend has these tables already).
namespace sse2 {
inline bool Supported() { return common::CpuHas(common::kCpuSse2); }
MakeTableFunction MakeTable;
ApplyTableFunction ApplyTable;
ApplyTableToBlocksFunction ApplyTableToBlocks;
ApplyKeyFunction ApplyKey;
}  // namespace sse2

// AVX2 (idea_avx2.cpp): 16 blocks at once, the inversions of the decryption
// table side by side in the lanes; single blocks take the prepared block
// (over a table prepared with SSE2: one block gains nothing from 16 lanes).
namespace avx2 {
inline bool Supported() { return common::CpuHas(common::kCpuAvx2); }
MakeTableFunction MakeTable;
InvertTableFunction InvertTable;
ApplyTableFunction ApplyTable;
ApplyTableToBlocksFunction ApplyTableToBlocks;
ApplyKeyFunction ApplyKey;
}  // namespace avx2

// WebAssembly SIMD (idea_simd128.cpp): 8 blocks at once in 16-bit lanes;
// tables and single blocks are the prepared backend's. Built only for
// WebAssembly, whose engines either have SIMD or reject the whole module, so
// it is always supported where it exists.
namespace simd128 {
ApplyTableToBlocksFunction ApplyTableToBlocks;
}  // namespace simd128

// Best first; the fallback last.
inline constexpr std::array kBackendList = {
#if KALVEX_HAVE_IDEA_AVX2
    Backend{"avx2", avx2::Supported, avx2::MakeTable, avx2::InvertTable, avx2::ApplyTable,
            avx2::ApplyTableToBlocks, avx2::ApplyKey},
#endif
#if KALVEX_HAVE_IDEA_SIMD128
    Backend{"simd128", common::AlwaysSupported, prepared::MakeTable, prepared::InvertTable,
            prepared::ApplyTable, simd128::ApplyTableToBlocks, prepared::ApplyKey},
#endif
#if KALVEX_HAVE_IDEA_SSE2
    Backend{"sse2", sse2::Supported, sse2::MakeTable, prepared::InvertTable, sse2::ApplyTable,
            sse2::ApplyTableToBlocks, sse2::ApplyKey},
#endif
    Backend{"prepared", common::AlwaysSupported, prepared::MakeTable, prepared::InvertTable,
            prepared::ApplyTable, prepared::ApplyTableToBlocks, prepared::ApplyKey},
};

}  // namespace kalvex::idea
