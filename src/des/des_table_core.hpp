// SPDX-License-Identifier: MIT
// The word-oriented DES core shared by the table backend (des_table.cpp) and
// the AVX2 single block (des_avx2_gather.cpp): IP and IP^-1 as swap-moves, the
// SP boxes and the rounds of a single block on doubled halves. Each file
// includes it with its own target flags; everything here has internal
// linkage, so no function compiled for one instruction set can be picked by
// the linker for another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "des/des_bits.hpp"
#include "des/des_tables.hpp"

namespace kalvex::des {
namespace {

constexpr std::uint32_t RotateLeft32(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> ((32 - n) & 31));
}

// ---- Initial and inverse initial permutation -------------------------------

struct Halves {
    std::uint32_t left;
    std::uint32_t right;
};

// Exchanges the bits of `a` under `mask` << shift with the bits of `b` under
// `mask`.
constexpr void SwapMove(std::uint32_t& a, std::uint32_t& b, unsigned shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

constexpr Halves InitialPermutation(std::uint64_t block) {
    std::uint32_t l = static_cast<std::uint32_t>(block >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(block);
    SwapMove(l, r, 4, 0x0F0F0F0Fu);
    SwapMove(l, r, 16, 0x0000FFFFu);
    SwapMove(r, l, 2, 0x33333333u);
    SwapMove(r, l, 8, 0x00FF00FFu);
    SwapMove(l, r, 1, 0x55555555u);
    return {l, r};
}

// IP^-1 of the preoutput R16 L16.
constexpr std::uint64_t FinalPermutation(std::uint32_t r16, std::uint32_t l16) {
    std::uint32_t l = r16;
    std::uint32_t r = l16;
    SwapMove(l, r, 1, 0x55555555u);
    SwapMove(r, l, 8, 0x00FF00FFu);
    SwapMove(r, l, 2, 0x33333333u);
    SwapMove(l, r, 16, 0x0000FFFFu);
    SwapMove(l, r, 4, 0x0F0F0F0Fu);
    return (static_cast<std::uint64_t>(l) << 32) | r;
}

// Both permutations are linear, so agreeing with the tables on the 64 single
// bits proves them equal for every block.
constexpr bool SwapMovesMatchTables() {
    for (unsigned bit = 0; bit < 64; ++bit) {
        const std::uint64_t x = std::uint64_t{1} << bit;
        const Halves h = InitialPermutation(x);
        if (((static_cast<std::uint64_t>(h.left) << 32) | h.right) != Permute(x, 64, DesIp)) {
            return false;
        }
        if (FinalPermutation(static_cast<std::uint32_t>(x >> 32), static_cast<std::uint32_t>(x)) !=
            Permute(x, 64, DesIpInverse)) {
            return false;
        }
    }
    return true;
}
static_assert(SwapMovesMatchTables());

// ---- Round function ---------------------------------------------------------

// The two subkey words of one round, packed as (odd << 32) | even: the odd
// word holds groups 1, 3, 5, 7 in bytes 3, 2, 1, 0, the even word groups 2,
// 4, 6, 8, each in the low 6 bits of its byte.
constexpr std::uint64_t SubkeyWords(std::uint64_t subkey48) {
    std::uint64_t odd = 0, even = 0;
    for (unsigned k = 1; k <= 8; ++k) {
        const std::uint64_t group = (subkey48 >> (48 - 6 * k)) & 0x3F;
        const unsigned byte = 3 - (k - 1) / 2;
        ((k % 2 == 1) ? odd : even) |= group << (8 * byte);
    }
    return (odd << 32) | even;
}

// SP box of S-box `box` (0 = S1): P applied to the S-box output for the
// 6-bit group b1..b6 (b1 most significant) placed at the box's nibble, the
// result rotated left by 1 like the halves in the rounds.
constexpr std::array<std::array<std::uint32_t, 64>, 8> kSpBoxes = [] {
    std::array<std::array<std::uint32_t, 64>, 8> sp{};
    for (unsigned box = 0; box < 8; ++box) {
        for (unsigned group = 0; group < 64; ++group) {
            const unsigned row = ((group >> 4) & 2u) | (group & 1u);
            const unsigned column = (group >> 1) & 0xFu;
            const std::uint64_t nibble = DesSboxes[64 * box + 16 * row + column];
            sp[box][group] = RotateLeft32(
                static_cast<std::uint32_t>(Permute(nibble << (28 - 4 * box), 32, DesPermutation)),
                1);
        }
    }
    return sp;
}();

// Returns x unchanged, but opaque to the optimiser: without it the compiler
// re-associates the XOR tree below into one serial chain of eight, a longer
// round.
constexpr std::uint32_t KeepTree(std::uint32_t x) {
#if defined(__GNUC__) || defined(__clang__)
    if (!std::is_constant_evaluated()) __asm__("" : "+r"(x));
#endif
    return x;
}

constexpr std::uint64_t KeepTree64(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    if (!std::is_constant_evaluated()) __asm__("" : "+r"(x));
#endif
    return x;
}

// f(R, K) with the halves kept rotated left by 1 (see Rounds): `t` is R
// rotated, the result is f rotated. The eight look-ups are combined as a
// tree rather than a chain, since the rounds are one long dependency chain
// and this is most of its length.
constexpr std::uint32_t CipherFunction(std::uint32_t t, std::uint64_t subkey) {
    const std::uint32_t even = t ^ static_cast<std::uint32_t>(subkey);
    const std::uint32_t odd = RotateLeft32(t, 28) ^ static_cast<std::uint32_t>(subkey >> 32);
    const std::uint32_t a = KeepTree(kSpBoxes[7][even & 0x3F] ^ kSpBoxes[5][(even >> 8) & 0x3F]);
    const std::uint32_t b =
        KeepTree(kSpBoxes[3][(even >> 16) & 0x3F] ^ kSpBoxes[1][(even >> 24) & 0x3F]);
    const std::uint32_t c = KeepTree(kSpBoxes[6][odd & 0x3F] ^ kSpBoxes[4][(odd >> 8) & 0x3F]);
    const std::uint32_t d =
        KeepTree(kSpBoxes[2][(odd >> 16) & 0x3F] ^ kSpBoxes[0][(odd >> 24) & 0x3F]);
    return KeepTree(a ^ b) ^ KeepTree(c ^ d);
}

// The round function agrees with the bit-by-bit definition on a spread of
// inputs.
constexpr bool RoundFunctionMatchesTables() {
    std::uint64_t x = 0x0123456789ABCDEFu;
    for (int i = 0; i < 200; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;  // LCG walk
        const std::uint32_t right = static_cast<std::uint32_t>(x >> 32);
        const std::uint64_t subkey48 = (x * 0x9E3779B97F4A7C15u) >> 16;
        if (CipherFunction(RotateLeft32(right, 1), SubkeyWords(subkey48)) !=
            RotateLeft32(CipherFunctionByTables(right, subkey48), 1)) {
            return false;
        }
    }
    return true;
}
static_assert(RoundFunctionMatchesTables());

// ---- One block --------------------------------------------------------------
//
// A single block is one chain of sixteen rounds, and a call is too long
// (several hundred instructions) for the out-of-order core to start the
// next call's chain much before this one ends, so both the chain and the
// instruction count are kept short.
//
// Doubled halves. A half t (R rotated left by 1, as above) is held as the
// 64-bit word (rot28(t) << 32) | t: its low word has groups 8, 6, 4, 2 in the
// low 6 bits of bytes 0..3, its high word groups 7, 5, 3, 1 in bytes 4..7.
// That is exactly the shape of the packed subkey (SubkeyWords), so R ^ K is
// one XOR and every S-box index is one byte of the result. The doubling is
// linear, so f is looked up already doubled from 64-bit SP tables and the
// halves never leave this form. Each table has 256 entries (the top two bits
// of a byte are another group's and are ignored), so a byte needs no mask:
// bytes 0, 1 and 7 are one instruction each, the others a shift and a byte
// move.
//
// Chain. Round i + 1 needs R_{i+1} ^ K_{i+1} = L_i ^ K_{i+1} ^ f_i. L_i ^
// K_{i+1} is known a round early, so it enters the XOR tree of f as a ninth
// leaf, beside the look-ups that arrive first, and the subkey XOR leaves the
// chain; R_{i+1} itself (the next L) is that result XOR K_{i+1}, off the
// chain. A round is then a byte extraction, a load and three XOR levels.

constexpr std::uint64_t Doubled(std::uint32_t t) {
    return (static_cast<std::uint64_t>(RotateLeft32(t, 28)) << 32) | t;
}

// kSpWide[p][v]: the doubled f contribution of byte p of R ^ K with value v.
constexpr std::array<std::array<std::uint64_t, 256>, 8> kSpWide = [] {
    constexpr unsigned kBoxOfByte[8] = {7, 5, 3, 1, 6, 4, 2, 0};
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (unsigned p = 0; p < 8; ++p) {
        for (unsigned v = 0; v < 256; ++v) t[p][v] = Doubled(kSpBoxes[kBoxOfByte[p]][v & 0x3F]);
    }
    return t;
}();

constexpr std::uint64_t RotateRight64(std::uint64_t x, unsigned n) {
    return (x >> n) | (x << ((64 - n) & 63));
}

// f, doubled, of the doubled x = R ^ K, XORed with `early` (a value known
// before x). x rotated by 16, 32 and 48 has bytes 2 .. 7 as its low and
// second-lowest bytes, each moved out in one instruction (one shift or
// rotation and eight byte moves in all). The look-ups of bytes 0 and 1 start
// first and arrive before the others, so they join `early`,
// and the others pair up: the tree finishes 4 XOR levels after x, the least
// nine leaves allow.
inline std::uint64_t RoundTree(std::uint64_t x, std::uint64_t early) {
    // (The barriers keep the compiler from folding the rotations and byte
    // selections back into one shift per byte.)
    const std::uint64_t x16 = KeepTree64(RotateRight64(x, 16));
    const std::uint64_t x32 = KeepTree64(RotateRight64(x, 32));
    const std::uint64_t x48 = KeepTree64(RotateRight64(x, 48));
    const auto sp = [](unsigned p, std::uint64_t v) { return kSpWide[p][v & 0xFF]; };
    const std::uint64_t first = KeepTree64(KeepTree64(early ^ sp(0, x)) ^ sp(1, x >> 8));
    const std::uint64_t a = KeepTree64(sp(2, x16) ^ sp(3, x16 >> 8));
    const std::uint64_t b = KeepTree64(sp(4, x32) ^ sp(5, x32 >> 8));
    const std::uint64_t c = KeepTree64(sp(6, x48) ^ sp(7, x48 >> 8));
    return KeepTree64(first ^ a) ^ KeepTree64(b ^ c);
}

// The sixteen rounds on the doubled halves `left`, `right` (after IP, each
// rotated left by 1) with the subkey words k[0..15] in the order of use.
// Returns R16 and L16, still rotated left by 1.
struct RoundsOutput {
    std::uint32_t r16;
    std::uint32_t l16;
};

template <typename Subkeys, typename Prepare>
inline RoundsOutput WideRounds(std::uint64_t left, std::uint64_t right, const Subkeys& k,
                               Prepare prepare) {
    std::uint64_t l = left;
    std::uint64_t x = right ^ k[0];  // R_0 ^ K_1
#pragma GCC unroll 15
    for (std::size_t i = 0; i < 15; ++i) {
        prepare(i);
        const std::uint64_t next = RoundTree(x, l ^ k[i + 1]);  // R_{i+1} ^ K_{i+2}
        l = x ^ k[i];                                           // R_i
        x = next;
    }
    return {static_cast<std::uint32_t>(RoundTree(x, l)), static_cast<std::uint32_t>(x ^ k[15])};
}

// ---- One block on a 32-bit machine ------------------------------------------
//
// With 32-bit registers a doubled half is a register pair and each 64-bit
// table entry two loads, so there the rounds keep only the low word x = t ^
// K_even of R ^ K (groups 8, 6, 4, 2) and form the high word (groups 7, 5, 3,
// 1) each round from it: rot28(t) ^ K_odd = rot28(x) ^ (rot28(K_even) ^
// K_odd), where the bracket depends on the subkey alone. The look-ups of x's
// bytes start at once; those of the high word a rotation and an XOR later,
// so they join the tree last. The chain keeps the ninth leaf of the wide
// rounds (L_i ^ K_{i+1}). Tables: 32-bit SP values, 256 entries a byte as
// above, 8 KiB in all.

// kSpNarrow[p][v]: f's contribution (rotated left by 1) of byte p of the low
// word (p = 0..3) or of the high word (p = 4..7) with value v.
constexpr std::array<std::array<std::uint32_t, 256>, 8> kSpNarrow = [] {
    constexpr unsigned kBoxOfByte[8] = {7, 5, 3, 1, 6, 4, 2, 0};
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (unsigned p = 0; p < 8; ++p) {
        for (unsigned v = 0; v < 256; ++v) t[p][v] = kSpBoxes[kBoxOfByte[p]][v & 0x3F];
    }
    return t;
}();

// f of R ^ K given as x (low word) and high_key = rot28(K_even) ^ K_odd,
// XORed with `early`.
inline std::uint32_t NarrowRoundTree(std::uint32_t x, std::uint32_t high_key, std::uint32_t early) {
    const std::uint32_t y = RotateLeft32(x, 28) ^ high_key;
    const auto sp = [](unsigned p, std::uint32_t v) { return kSpNarrow[p][v & 0xFF]; };
    const std::uint32_t first = KeepTree(KeepTree(early ^ sp(0, x)) ^ sp(1, x >> 8));
    const std::uint32_t a = KeepTree(sp(2, x >> 16) ^ sp(3, x >> 24));
    const std::uint32_t b = KeepTree(sp(4, y) ^ sp(5, y >> 8));
    const std::uint32_t c = KeepTree(sp(6, y >> 16) ^ sp(7, y >> 24));
    return KeepTree(KeepTree(first ^ a) ^ b) ^ c;
}

// The narrow tree is the round function: checked like CipherFunction.
constexpr bool NarrowTreeMatchesRoundFunction() {
    std::uint64_t x = 0x0F1E2D3C4B5A6978u;
    for (int i = 0; i < 200; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        const std::uint32_t t = static_cast<std::uint32_t>(x >> 32);
        const std::uint64_t k = SubkeyWords((x * 0x9E3779B97F4A7C15u) >> 16);
        const std::uint32_t even = static_cast<std::uint32_t>(k);
        const std::uint32_t high_key = RotateLeft32(even, 28) ^ static_cast<std::uint32_t>(k >> 32);
        const std::uint32_t y = RotateLeft32(t ^ even, 28) ^ high_key;
        std::uint32_t f = 0;
        for (unsigned p = 0; p < 4; ++p) {
            f ^= kSpNarrow[p][((t ^ even) >> (8 * p)) & 0xFF] ^
                 kSpNarrow[4 + p][(y >> (8 * p)) & 0xFF];
        }
        if (f != CipherFunction(t, k)) return false;
    }
    return true;
}
static_assert(NarrowTreeMatchesRoundFunction());

// The sixteen rounds on 32-bit halves `left`, `right` (after IP, rotated
// left by 1), subkey words as in WideRounds. Returns R16 and L16, still
// rotated.
template <typename Subkeys, typename Prepare>
inline RoundsOutput NarrowRounds(std::uint32_t left, std::uint32_t right, const Subkeys& k,
                                 Prepare prepare) {
    const auto even = [&](std::size_t i) { return static_cast<std::uint32_t>(k[i]); };
    const auto high_key = [&](std::size_t i) {
        return RotateLeft32(even(i), 28) ^ static_cast<std::uint32_t>(k[i] >> 32);
    };
    std::uint32_t l = left;
    std::uint32_t x = right ^ even(0);
#pragma GCC unroll 15
    for (std::size_t i = 0; i < 15; ++i) {
        prepare(i);
        const std::uint32_t next = NarrowRoundTree(x, high_key(i), l ^ even(i + 1));
        l = x ^ even(i);
        x = next;
    }
    return {NarrowRoundTree(x, high_key(15), l), x ^ even(15)};
}

// The rounds for this machine's word size from the rotated halves after IP.
inline constexpr bool kNarrowRounds = sizeof(void*) < 8;

template <typename Subkeys, typename Prepare>
inline RoundsOutput BlockRounds(std::uint32_t left, std::uint32_t right, const Subkeys& k,
                                Prepare prepare) {
    if constexpr (kNarrowRounds) {
        return NarrowRounds(left, right, k, prepare);
    } else {
        return WideRounds(Doubled(left), Doubled(right), k, prepare);
    }
}

}  // namespace
}  // namespace kalvex::des
