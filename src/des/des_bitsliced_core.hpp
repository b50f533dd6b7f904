// SPDX-License-Identifier: MIT
// Bit-sliced DES over many blocks at once, for any width of vector: the
// core shared by the AVX2 (4 lanes, 256 blocks a group), SSE2 and
// WebAssembly SIMD (2 lanes, 128 blocks) backends. Each backend's file
// includes it where its own instruction set is on (the SSE2 and SIMD files'
// flags, the AVX2 file's region);
// everything here has internal linkage, so no function compiled for one
// instruction set can be picked by the linker for another.
//
// Representation. A group of 64 L blocks (L = lanes) is turned into 64
// "slices" of 64 L bits: slice i holds bit i + 1 (the standard's numbering)
// of every block, one block per bit position. In that form every
// permutation of the standard (IP, E, P, IP^-1, PC-1, PC-2 and the key
// rotations) is only a choice of which slice to read, fixed at compile time,
// and costs nothing at run time; a round is the eight S-boxes evaluated as
// boolean circuits (des_sbox_circuits.hpp) on whole vectors, each gate one
// instruction for the whole group. The key enters as 64 words, each all ones
// or all zeros according to one key bit, and round n XORs into S-box input j
// the word of the key bit that PC-1, the rotations and PC-2 bring there. No
// look-up depends on data or key, so the time does not either.
//
// Transposition. The blocks are read as 64 vectors of L 64-bit lanes
// (vector k holds the L consecutive blocks from block L k, as words in the
// machine's byte order, kSliceOfBit below: one vector load), and
// each lane's 64 x 64 bit matrix is transposed in place with six rounds of
// swap-moves (blocks of 32, 16, ..., 1 bits exchanged across the diagonal).
// The transposition is its own inverse, so the same code turns the output
// slices back into blocks.
//
// Tail. The blocks after the last full group run through the bit-sliced code
// on a zero-padded copy in the narrowest group that holds them (128 blocks
// and up, in vectors of 128 bits and up), or through the table code when
// they are so few that even that group would cost more than they do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/open_array.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "des/des_backends.hpp"
#include "des/des_bits.hpp"
#include "des/des_gate_order.hpp"
#include "des/des_sbox_circuits.hpp"
#include "des/des_tables.hpp"

namespace kalvex::des {
namespace {

using bitsliced::GateOp;
using bitsliced::kSboxCircuits;

// 64 kLanes bits as kLanes 64-bit lanes (GCC/Clang vector extension).
template <std::size_t kLanes>
struct SliceOf {
    typedef std::uint64_t type __attribute__((vector_size(8 * kLanes)));
};
template <std::size_t kLanes>
using Slice = typename SliceOf<kLanes>::type;

// The lanes of a slice the size of a vector register of each instruction set.
inline constexpr std::size_t kSse2Lanes = 2;     // 128 bits
inline constexpr std::size_t kSimd128Lanes = 2;  // 128 bits (WebAssembly)
inline constexpr std::size_t kAvx2Lanes = 4;     // 256 bits
inline constexpr std::size_t kAvx512Lanes = 8;   // 512 bits

// ---- Compile-time wiring ------------------------------------------------------

// S-box input j of round n (j = 6 (box) + m) is R bit kExpansion[j] + 1.
constexpr std::array<std::uint8_t, 48> kExpansion = [] {
    std::array<std::uint8_t, 48> e{};
    for (std::size_t j = 0; j < 48; ++j) e[j] = static_cast<std::uint8_t>(DesExpansion[j] - 1);
    return e;
}();

// S-box output bit s (s = 4 (box) + o) lands on bit kPermutationTarget[s] + 1
// of f, since P puts f bit i + 1 = output bit DesPermutation[i].
constexpr std::array<std::uint8_t, 32> kPermutationTarget = [] {
    std::array<std::uint8_t, 32> target{};
    for (std::size_t i = 0; i < 32; ++i)
        target[DesPermutation[i] - 1] = static_cast<std::uint8_t>(i);
    return target;
}();

// kKeyBit[n][j]: the key bit (0 = bit 1) that is bit j + 1 of subkey n + 1.
// Subkey bit j + 1 is bit p = PC-2[j] of Cn Dn; Cn is C0 rotated left by the
// cumulative shift, so Cn bit i is C0 bit i + shift (cyclically within C),
// and C0 D0 bit q is key bit PC-1[q - 1].
constexpr std::array<std::array<std::uint8_t, 48>, 16> kKeyBit = [] {
    std::array<std::array<std::uint8_t, 48>, 16> key_bit{};
    for (std::size_t n = 0; n < 16; ++n) {
        for (std::size_t j = 0; j < 48; ++j) {
            const unsigned p = DesPc2[j] - 1;  // 0..55
            const unsigned half = p / 28;
            const unsigned q = 28 * half + (p % 28 + kDesCumulativeShifts[n]) % 28;
            key_bit[n][j] = static_cast<std::uint8_t>(DesPc1[q] - 1);
        }
    }
    return key_bit;
}();

// ---- Round --------------------------------------------------------------------
//
// Gates run in the order of des_gate_order.hpp, chosen for few live values.
// An input is formed (its slice of R XOR its key word) just before its first
// use, and each output is XORed into L as soon as it exists, so neither
// waits in a register.

struct GateSchedule {
    std::array<std::uint8_t, bitsliced::kMaxGates> order{};  // gate of each step
    std::array<std::uint8_t, bitsliced::kMaxGates> loads{};  // inputs first used at each step
};

constexpr std::array<GateSchedule, 8> kGateSchedules = [] {
    std::array<GateSchedule, 8> schedules{};
    for (std::size_t box = 0; box < 8; ++box) {
        const bitsliced::SboxCircuit& c = kSboxCircuits[box];
        unsigned formed = 0;
        for (std::size_t step = 0; step < c.gate_count; ++step) {
            const std::uint8_t g = bitsliced::kGateOrder[box][step];
            schedules[box].order[step] = g;
            for (const unsigned x : {unsigned{c.gates[g].a}, unsigned{c.gates[g].b}}) {
                if (x < 6 && ((formed >> x) & 1u) == 0) {
                    formed |= 1u << x;
                    schedules[box].loads[step] |= static_cast<std::uint8_t>(1u << x);
                }
            }
        }
    }
    return schedules;
}();

// Every order runs each gate of its circuit once, after its operands.
constexpr bool GateOrdersAreValid() {
    for (std::size_t box = 0; box < 8; ++box) {
        const bitsliced::SboxCircuit& c = kSboxCircuits[box];
        std::array<bool, 6 + bitsliced::kMaxGates> have{};
        for (std::size_t m = 0; m < 6; ++m) have[m] = true;
        for (std::size_t step = 0; step < c.gate_count; ++step) {
            const std::size_t g = bitsliced::kGateOrder[box][step];
            if (g >= c.gate_count || have[6 + g] || !have[c.gates[g].a] || !have[c.gates[g].b]) {
                return false;
            }
            have[6 + g] = true;
        }
    }
    return true;
}
static_assert(GateOrdersAreValid());

template <std::size_t kBox, std::size_t kGate, typename Word>
[[gnu::always_inline]] inline void RunGate(Word* v) {
    constexpr bitsliced::Gate g = kSboxCircuits[kBox].gates[kGate];
    Word& out = v[6 + kGate];
    if constexpr (g.op == GateOp::kNot) {
        out = ~v[g.a];
    } else if constexpr (g.op == GateOp::kAnd) {
        out = v[g.a] & v[g.b];
    } else if constexpr (g.op == GateOp::kOr) {
        out = v[g.a] | v[g.b];
    } else {
        out = v[g.a] ^ v[g.b];
    }
}

// Output o (0..3) of S-box kBox is value kValue, or 4 when it is none.
template <std::size_t kBox, std::size_t kValue>
constexpr std::size_t kOutputOf = [] {
    for (std::size_t o = 0; o < 4; ++o) {
        if (kSboxCircuits[kBox].outputs[o] == kValue) return o;
    }
    return std::size_t{4};
}();

// Step kStep of S-box kBox's schedule: the inputs it needs first, the gate,
// and the gate's output bit (if it is one) into L.
template <std::size_t kBox, std::size_t kStep, typename Word>
[[gnu::always_inline]] inline void RunStep(Word* v, Word* left, const Word* right, const Word* key,
                                           const std::uint8_t* key_bit) {
    constexpr unsigned kLoads = kGateSchedules[kBox].loads[kStep];
#pragma GCC unroll 6
    for (std::size_t m = 0; m < 6; ++m) {
        if ((kLoads >> m) & 1u) v[m] = right[kExpansion[6 * kBox + m]] ^ key[key_bit[6 * kBox + m]];
    }
    constexpr std::size_t kGate = kGateSchedules[kBox].order[kStep];
    RunGate<kBox, kGate>(v);
    constexpr std::size_t kOutput = kOutputOf<kBox, 6 + kGate>;
    if constexpr (kOutput < 4) left[kPermutationTarget[4 * kBox + kOutput]] ^= v[6 + kGate];
}

template <std::size_t kBox, typename Word, std::size_t... kSteps>
[[gnu::always_inline]] inline void RunSteps(Word* v, Word* left, const Word* right, const Word* key,
                                            const std::uint8_t* key_bit,
                                            std::index_sequence<kSteps...>) {
    (RunStep<kBox, kSteps>(v, left, right, key, key_bit), ...);
}

// left ^= P(S_box(E(right) ^ subkey)) for the four bits of one S-box.
template <std::size_t kBox, typename Word>
[[gnu::always_inline]] inline void SboxStep(Word* left, const Word* right, const Word* key,
                                            const std::uint8_t* key_bit) {
    constexpr std::size_t kGates = kSboxCircuits[kBox].gate_count;
    Word v[6 + kGates];
    RunSteps<kBox>(v, left, right, key, key_bit, std::make_index_sequence<kGates>{});
}

template <typename Word, std::size_t... kBoxes>
[[gnu::always_inline]] inline void Round(Word* left, const Word* right, const Word* key,
                                         const std::uint8_t* key_bit,
                                         std::index_sequence<kBoxes...>) {
    (SboxStep<kBoxes>(left, right, key, key_bit), ...);
}

// How a backend runs its rounds: the circuits above, one two-input gate an
// instruction, with the key as 64 whole vectors. A backend may pass its own
// (same members): `Schedule` what the rounds read of the key, made once per
// call by `MakeSchedule` from the key as a 64-bit word (and wiped after the
// last group), and `Round`, the step left ^= f(right, subkey) for subkey
// `subkey` (0..15).
struct GateRounds {
    template <std::size_t kLanes>
    struct Schedule {
        Slice<kLanes> words[64];  // key bit b + 1 as a word of all ones or all zeros
    };

    template <std::size_t kLanes>
    static void MakeSchedule(Schedule<kLanes>& s, std::uint64_t key) {
        for (std::size_t b = 0; b < 64; ++b)
            s.words[b] = Slice<kLanes>{} - ((key >> (63 - b)) & 1u);
    }

    template <typename Word, typename Schedule>
    [[gnu::always_inline]] static void Round(Word* left, const Word* right, const Schedule& s,
                                             std::size_t subkey) {
        des::Round(left, right, s.words, kKeyBit[subkey].data(), std::make_index_sequence<8>{});
    }
};

// ---- Transposition ------------------------------------------------------------

// Transposes the 64 x 64 bit matrix held in each lane of a[0..63] (row k is
// lane word k, column c its bit 63 - c) with six rounds of swap-moves. The
// rounds of 32, 16 and 8 bits pair rows that differ only in bits 5, 4 and 3
// of their index, those of 4, 2 and 1 bits rows that differ in bits 2, 1 and
// 0, so the work goes in two passes over sets of eight rows, each set held in
// registers through its three rounds: every row is loaded and stored twice,
// not six times. The rounds' type may give a swap-move of its own
// (Rounds::SwapMove, same arguments).
template <typename Word>
[[gnu::always_inline]] inline void SwapMove(Word& low, Word& high, unsigned shift,
                                            std::uint64_t mask) {
    const Word t = (low ^ (high >> shift)) & (Word{} + mask);
    low ^= t;
    high ^= t << shift;
}

// The three rounds of 4, 2 and 1 times kStride bits over the eight rows
// base + kStride * i (kStride 8: the rounds of 32, 16 and 8 bits; 1: of 4, 2
// and 1), row k read as load(k) and written by store(k, word).
template <typename Rounds, std::size_t kStride, typename Load, typename Store>
[[gnu::always_inline]] inline void TransposeEight(std::size_t base, const Load& load,
                                                  const Store& store) {
    using Word = decltype(load(std::size_t{0}));
    constexpr std::uint64_t kMasks[3] = {kStride == 8 ? 0x00000000FFFFFFFFu : 0x0F0F0F0F0F0F0F0Fu,
                                         kStride == 8 ? 0x0000FFFF0000FFFFu : 0x3333333333333333u,
                                         kStride == 8 ? 0x00FF00FF00FF00FFu : 0x5555555555555555u};
    Word r[8];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) r[i] = load(base + kStride * i);
#pragma GCC unroll 3
    for (unsigned level = 0; level < 3; ++level) {
        const unsigned pair = 4u >> level;  // rows i and i + pair of the set
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; i = ((i | pair) + 1) & ~pair) {
            const unsigned shift = static_cast<unsigned>(kStride) * pair;
            if constexpr (requires(Word & w) { Rounds::SwapMove(w, w, 1u, std::uint64_t{1}); }) {
                Rounds::SwapMove(r[i], r[i | pair], shift, kMasks[level]);
            } else {
                SwapMove(r[i], r[i | pair], shift, kMasks[level]);
            }
        }
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) store(base + kStride * i, r[i]);
}

// The whole transposition from the rows load(k) to the rows store(k, word),
// through `between` (64 words) after the first pass: the passes read and
// write the rows where the group's callers keep them (the blocks, the
// halves of the rounds), with no copy before or after.
template <typename Rounds, typename Word, typename Load, typename Store>
[[gnu::always_inline]] inline void Transpose(const Load& load, Word* between, const Store& store) {
    const auto to_between = [between](std::size_t k, Word w) { between[k] = w; };
    const auto from_between = [between](std::size_t k) { return between[k]; };
    for (std::size_t low = 0; low < 8; ++low) TransposeEight<Rounds, 8>(low, load, to_between);
    for (std::size_t high = 0; high < 64; high += 8)
        TransposeEight<Rounds, 1>(high, from_between, store);
}

inline std::uint64_t LoadWord(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);  // the block's big-endian word
}

// ---- Groups -------------------------------------------------------------------

template <std::size_t kLanes>
inline constexpr std::size_t kGroupBlocks = 64 * kLanes;

// The narrowest group the tail may take: 128 blocks in 128-bit vectors. A
// group costs about the same at every width the CPU runs at full rate (the
// same gates, one instruction each; 512-bit instructions take two 256-bit
// passes on some CPUs), so a short tail is cheapest in the narrowest group
// that holds it.
inline constexpr std::size_t kNarrowestLanes = kSse2Lanes;

// Below this many blocks the narrowest zero-padded group costs more than the
// table code: in VEX code it takes about as long as 32 to 37 blocks done one
// by one with the table code, in the SSE2 backend's code as long as 21.
template <std::size_t kLanes>
inline constexpr std::size_t kMinBitslicedTail = kLanes <= kSse2Lanes ? 21 : 32;

// The groups read and write each block as a word in the machine's byte
// order, not as the standard's big-endian one: on a little-endian machine
// that reverses the block's bytes, so that after the transposition slice c
// holds bit c ^ 56 + 1 instead of bit c + 1. The rounds read the slices
// through this map (free: every slice index is fixed at compile time), and
// no byte swap is needed on the way in or out.
inline constexpr unsigned kSliceOfBit = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 56 : 0;

constexpr std::size_t SliceOfBit(unsigned bit) { return bit ^ kSliceOfBit; }

// The word of the halves L0 R0 (0..31 L0, 32..63 R0) that IP makes of
// slice k, and the word of L16 R16 that slice k takes of the preoutput
// R16 L16 under IP^-1.
constexpr std::array<std::uint8_t, 64> kHalfOfSlice = [] {
    std::array<std::uint8_t, 64> half{};
    for (unsigned i = 0; i < 64; ++i)
        half[SliceOfBit(DesIp[i] - 1u)] = static_cast<std::uint8_t>(i);
    return half;
}();

constexpr std::array<std::uint8_t, 64> kHalfOfOutputSlice = [] {
    std::array<std::uint8_t, 64> half{};
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned p = DesIpInverse[SliceOfBit(k)] - 1u;  // bit p + 1 of R16 L16
        half[k] = static_cast<std::uint8_t>(p < 32 ? 32 + p : p - 32);
    }
    return half;
}();

// One group of 64 kLanes consecutive blocks in place under the key
// schedule `key`.
template <std::size_t kLanes, Direction kDirection, typename Rounds>
void TransformGroup(std::uint8_t* data, const typename Rounds::template Schedule<kLanes>& key) {
    using Word = Slice<kLanes>;
    Word s[64];
    // The halves L0 R0 (words 0..31, 32..63), IP taken by the transposition's
    // stores.
    Word halves[64];
    Word* const left = halves;
    Word* const right = halves + 32;
    Transpose<Rounds>(
        [data](std::size_t k) {
            Word w;
            std::memcpy(&w, data + sizeof(Word) * k, sizeof(Word));
            return w;
        },
        s, [&halves](std::size_t k, Word w) { halves[kHalfOfSlice[k]] = w; });

    // One round a step, the halves exchanging roles instead of places (the
    // pointers swap). Through pointers the halves stay in memory, each gate
    // reading its R and L words there, which measured faster than two rounds
    // a step with the halves named (the compiler then keeps them in
    // registers and copies many before the gates that overwrite them).
    Word* l = left;
    Word* r = right;
    for (std::size_t n = 0; n < 16; ++n) {
        Rounds::Round(l, r, key, SubkeyOfRound(kDirection, n));
        std::swap(l, r);
    }
    // Preoutput R16 L16, then IP^-1, taken by the transposition's loads.
    Transpose<Rounds>(
        [&halves](std::size_t k) { return halves[kHalfOfOutputSlice[k]]; }, s,
        [data](std::size_t k, Word w) { std::memcpy(data + sizeof(Word) * k, &w, sizeof(Word)); });
}

// The last `tail` blocks (at most a group) in one group of kLanes under
// `schedule`: in place when they fill it, else on a zero-padded copy.
template <std::size_t kLanes, Direction kDirection, typename Rounds>
[[gnu::always_inline]] inline void TransformPadded(
    std::uint8_t* rest, std::size_t tail,
    const typename Rounds::template Schedule<kLanes>& schedule) {
    using Word = Slice<kLanes>;
    if (tail == kGroupBlocks<kLanes>)
        return TransformGroup<kLanes, kDirection, Rounds>(rest, schedule);
    Word padded[8 * kGroupBlocks<kLanes> / sizeof(Word)] = {};  // the group, zero-filled
    auto* const bytes = reinterpret_cast<std::uint8_t*>(padded);
    common::CopyBytes(bytes, rest, 8 * tail);
    TransformGroup<kLanes, kDirection, Rounds>(bytes, schedule);
    common::CopyBytes(rest, bytes, 8 * tail);
    common::Wipe(padded, sizeof padded);
}

// The slices of every block and of the key lie all over the bit-sliced
// groups' frames, named and spilled, and the stack burn clears them after the
// last group. A narrower tail group in a wider backend's file burns on its
// own, at the site of its width.
template <std::size_t kLanes>
inline constexpr common::BurnSite kBitslicedStackBurn =
    kLanes == 2   ? common::burn_sites::kDesBitsliced2
    : kLanes == 4 ? common::burn_sites::kDesBitsliced4
                  : common::burn_sites::kDesBitsliced8;

// The tail in one group of kTailLanes, narrower than the backend's, in the
// rounds of TailRounds under a schedule of their own, made, used and wiped
// here.
template <std::size_t kTailLanes, Direction kDirection, typename TailRounds>
void TransformNarrowTail(std::uint8_t* rest, std::size_t tail, Key key) {
    common::RunThenBurnStack<kBitslicedStackBurn<kTailLanes>>([&] {
        typename TailRounds::template Schedule<kTailLanes> schedule;
        TailRounds::MakeSchedule(schedule, LoadWord(key.data()));
        TransformPadded<kTailLanes, kDirection, TailRounds>(rest, tail, schedule);
        common::Wipe(&schedule, sizeof schedule);
    });
}

// The tail in the narrower group of kTailLanes or more lanes that holds it.
template <std::size_t kTailLanes, std::size_t kLanes, Direction kDirection, typename TailRounds>
void TransformTailNarrow(std::uint8_t* rest, std::size_t tail, Key key) {
    if constexpr (2 * kTailLanes < kLanes) {
        if (64 * kTailLanes < tail) {
            return TransformTailNarrow<2 * kTailLanes, kLanes, kDirection, TailRounds>(rest, tail,
                                                                                       key);
        }
    }
    TransformNarrowTail<kTailLanes, kDirection, TailRounds>(rest, tail, key);
}

// ECB over `blocks` blocks: whole groups bit-sliced in the rounds of Rounds,
// then the tail in the narrowest group that holds it (in the rounds of
// TailRounds when that group is narrower than the backend's), or through the
// table code when it has fewer than kMinTail blocks.
template <std::size_t kLanes, Direction kDirection, typename Rounds = GateRounds,
          typename TailRounds = GateRounds, std::size_t kMinTail = kMinBitslicedTail<kLanes>>
void TransformBlocksBitsliced(std::uint8_t* data, std::size_t blocks, Key key) {
    using Schedule = typename Rounds::template Schedule<kLanes>;
    constexpr std::size_t kGroupBytes = 8 * kGroupBlocks<kLanes>;
    const std::size_t groups = blocks / kGroupBlocks<kLanes>;
    const std::size_t tail = blocks % kGroupBlocks<kLanes>;
    std::uint8_t* const rest = data + kGroupBytes * groups;
    const bool bitsliced_tail = tail >= kMinTail;
    // A tail that half a group holds takes a narrower group of its own.
    const bool full_tail = bitsliced_tail && (kLanes <= kNarrowestLanes || tail > 32 * kLanes);
    if (groups > 0 || full_tail)
        common::RunThenBurnStack<kBitslicedStackBurn<kLanes>>([&] {
            Schedule schedule;
            Rounds::MakeSchedule(schedule, LoadWord(key.data()));
            for (std::size_t g = 0; g < groups; ++g) {
                TransformGroup<kLanes, kDirection, Rounds>(data + kGroupBytes * g, schedule);
            }
            if (full_tail) TransformPadded<kLanes, kDirection, Rounds>(rest, tail, schedule);
            common::Wipe(&schedule, sizeof schedule);
        });
    if constexpr (kLanes > kNarrowestLanes) {
        if (bitsliced_tail && !full_tail) {
            TransformTailNarrow<kNarrowestLanes, kLanes, kDirection, TailRounds>(rest, tail, key);
        }
    }
    if (tail > 0 && !bitsliced_tail) {
        if constexpr (kDirection == Direction::kEncrypt) {
            table::EncryptBlocks(rest, tail, key);
        } else {
            table::DecryptBlocks(rest, tail, key);
        }
    }
}

}  // namespace
}  // namespace kalvex::des
