// SPDX-License-Identifier: MIT
// Bit helpers shared by the DES implementations.
//
// A 64-bit block or key is handled as a uint64_t read big-endian from its 8
// bytes, so the standard's bit 1 (the most significant bit of byte 0) is bit
// 63 of the word and bit 64 is bit 0. `Permute` applies a published selection
// table to such a word: output bit i (counted from 1 at the top of an m-bit
// result) is input bit table[i - 1] (counted from 1 at the top of the n-bit
// input). It is constexpr, so the fast variants derive their tables from the
// published ones at compile time with the very same selection.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "des/des_tables.hpp"

namespace kalvex::des {

template <std::size_t M>
constexpr std::uint64_t Permute(std::uint64_t input, unsigned input_bits,
                                const std::array<std::uint8_t, M>& table) {
    std::uint64_t output = 0;
    for (std::uint8_t source : table) {
        output = (output << 1) | ((input >> (input_bits - source)) & 1u);
    }
    return output;
}

// One 8-byte move and, on little-endian hosts, a byte swap (GCC at -O2 keeps
// a byte-by-byte loop as a loop).
// The word whose bytes in memory, lowest address first, are those of `word`
// read most significant first (an involution).
inline std::uint64_t ToBigEndian64(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        return word;
    } else {
#if defined(__GNUC__) || defined(__clang__)
        return __builtin_bswap64(word);
#else
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i, word >>= 8) swapped = (swapped << 8) | (word & 0xFF);
        return swapped;
#endif
    }
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return ToBigEndian64(word);
}

inline void StoreBigEndian64(std::uint64_t word, std::uint8_t* bytes) {
    word = ToBigEndian64(word);
    std::memcpy(bytes, &word, sizeof word);
}

// Cumulative left rotation of C and D after key-schedule iteration n + 1.
inline constexpr std::array<unsigned, 16> kDesCumulativeShifts = [] {
    std::array<unsigned, 16> total{};
    unsigned sum = 0;
    for (std::size_t n = 0; n < 16; ++n) total[n] = sum += DesShifts[n];
    return total;
}();

// The cipher function f(R, K) bit by bit from the tables: expand R to 48
// bits, add the subkey (low 48 bits, subkey bit 1 as bit 47), pass each 6-bit
// group b1..b6 through its S-box (row 2 b1 + b6, column b2 b3 b4 b5), and
// permute the 32 output bits with P.
constexpr std::uint32_t CipherFunctionByTables(std::uint32_t right, std::uint64_t subkey48) {
    const std::uint64_t expanded = Permute(right, 32, DesExpansion) ^ subkey48;
    std::uint32_t substituted = 0;
    for (unsigned box = 0; box < 8; ++box) {
        const unsigned group = static_cast<unsigned>(expanded >> (42 - 6 * box)) & 0x3Fu;
        const unsigned row = ((group >> 4) & 2u) | (group & 1u);
        const unsigned column = (group >> 1) & 0xFu;
        substituted = (substituted << 4) | DesSboxes[64 * box + 16 * row + column];
    }
    return static_cast<std::uint32_t>(Permute(substituted, 32, DesPermutation));
}

}  // namespace kalvex::des
