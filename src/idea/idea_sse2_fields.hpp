// SPDX-License-Identifier: MIT
// SSE2 pieces of the IDEA tables, shared by the prepared backend (where the
// baseline has SSE2, as on x86-64) and the SSE2 backend (idea_sse2.cpp,
// compiled with -msse2 for 32-bit x86, chosen at run time). Internal
// linkage: each file keeps its own copy, built with its own flags.
//
// The working key W[0..15] sits in one vector as the 128-bit little-endian
// number it is (W[0] in the lowest byte); subkey j of a group is its j-th
// 16-bit field with the two bytes exchanged.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "idea/idea_prepared.hpp"

namespace kalvex::idea {
namespace {

// The 16-bit fields with their bytes exchanged: eight subkeys.
inline __m128i SwapFieldBytes(__m128i w) {
    return _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
}

// The working key rotated left by 25 bits: lo' = lo << 25 | hi >> 39 and
// hi' = hi << 25 | lo >> 39, both halves at once.
inline __m128i RotateWorkingKey25(__m128i w) {
    const __m128i swapped = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_or_si128(_mm_slli_epi64(w, 25), _mm_srli_epi64(swapped, 39));
}

// The key in machine words: the callers copy keys word by word just before
// the call, and a load that spans several of those stores cannot take its
// data from them (it waits until they reach the cache),
// while loads of the stores' own size can.
inline __m128i LoadWorkingKey(Key key) {
    if constexpr (sizeof(void*) < 8) {
        std::int32_t w[4];
        std::memcpy(w, key.data(), sizeof w);
        return _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(w[0]), _mm_cvtsi32_si128(w[1])),
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(w[2]), _mm_cvtsi32_si128(w[3])));
    } else {
        return _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key.data())),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key.data() + 8)));
    }
}

// The encryption table: the working key in a vector register, stored row by
// row (no frame holds anything of the key, so no stack burn is needed).
inline void BuildEncryptionTable(__m128i w, SubkeyTable& table) {
    auto* out = reinterpret_cast<__m128i*>(table.data());
#pragma GCC unroll 6
    for (std::size_t group = 0; group < 6; ++group) {
        _mm_storeu_si128(out + group, SwapFieldBytes(w));
        w = RotateWorkingKey25(w);
    }
    _mm_storel_epi64(out + 6, SwapFieldBytes(w));
}

// Subkeys at..at + 7 from the eight 16-bit lanes of `z`: the factor is the
// lane widened to 32 bits with 1 above it where the lane is 0.
inline void PrepareEight(__m128i z, PreparedTable& prepared, std::size_t at) {
    const __m128i above = _mm_srli_epi16(_mm_cmpeq_epi16(z, _mm_setzero_si128()), 15);
    auto* factor = reinterpret_cast<__m128i*>(prepared.factor.data() + at);
    _mm_store_si128(factor, _mm_unpacklo_epi16(z, above));
    _mm_store_si128(factor + 1, _mm_unpackhi_epi16(z, above));
    _mm_store_si128(reinterpret_cast<__m128i*>(prepared.one_minus.data() + at),
                    _mm_sub_epi16(_mm_set1_epi16(1), z));
}

// Any table in the prepared form (the last row half used, its other half 0).
inline void PrepareTableSse2(Subkeys table, PreparedTable& prepared) {
    const std::uint16_t* z = table.data();
    for (std::size_t at = 0; at < 48; at += 8) {
        PrepareEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z + at)), prepared, at);
    }
    PrepareEight(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(z + 48)), prepared, 48);
}

}  // namespace
}  // namespace kalvex::idea
