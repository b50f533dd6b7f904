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
// (vector k holds blocks k, 64 + k, 128 + k, ... as big-endian words; the
// WebAssembly backend reads them in order instead, see Layout below), and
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
#include <bit>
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
// lane word k, column c its bit 63 - c).
template <typename Word>
[[gnu::always_inline]] inline void Transpose(Word* a) {
    std::uint64_t mask = 0x00000000FFFFFFFFu;
    for (unsigned j = 32; j != 0; j >>= 1, mask ^= mask << j) {
        const Word m = Word{} + mask;
        for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const Word t = (a[k] ^ (a[k | j] >> j)) & m;
            a[k] ^= t;
            a[k | j] ^= t << j;
        }
    }
}

inline std::uint64_t LoadWord(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);  // the block's big-endian word
}

inline void StoreWord(std::uint64_t w, std::uint8_t* p) {
    w = __builtin_bswap64(w);
    std::memcpy(p, &w, 8);
}

// Vector k of a group: the words of blocks k, 64 + k, 128 + k, ...
template <std::size_t kLanes, std::size_t... kLane>
inline Slice<kLanes> LoadLanes(const std::uint8_t* data, std::size_t k,
                               std::index_sequence<kLane...>) {
    return Slice<kLanes>{LoadWord(data + 8 * (64 * kLane + k))...};
}

// ---- Layout -------------------------------------------------------------------
//
// How a group's 64 kLanes blocks lie in its 64 vectors: LoadSlices reads the
// group and leaves its 64 slices in s[0..63], StoreSlices writes them back
// as blocks. Each lane's 64 words are transposed on their own, so any
// assignment of the blocks to (vector, lane) serves, as long as the stores
// undo the loads; and a fixed order of the bits in a word only renumbers the
// slices, which the selections of IP and IP^-1 absorb at compile time
// (SliceOfBit: the slice that holds bit b + 1 of the standard).

// Vector k holds blocks k, 64 + k, 128 + k, ... as big-endian words, so
// slice i is bit i + 1.
struct StridedWords {
    static constexpr std::size_t SliceOfBit(std::size_t b) { return b; }

    template <std::size_t kLanes>
    [[gnu::always_inline]] static void LoadSlices(Slice<kLanes>* s, const std::uint8_t* data) {
        for (std::size_t k = 0; k < 64; ++k) {
            s[k] = LoadLanes<kLanes>(data, k, std::make_index_sequence<kLanes>{});
        }
        Transpose(s);
    }

    template <std::size_t kLanes>
    [[gnu::always_inline]] static void StoreSlices(Slice<kLanes>* s, std::uint8_t* data) {
        Transpose(s);
        for (std::size_t k = 0; k < 64; ++k) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                StoreWord(s[k][lane], data + 8 * (64 * lane + k));
            }
        }
    }
};

// Vector k holds blocks kLanes k to kLanes k + kLanes - 1 as they lie in
// memory, for targets where a byte swap is no single instruction and a
// vector built from words costs one instruction per word (WebAssembly): a
// vector is one load and one store. The words are little-endian, so bit
// b + 1 of the standard (bit 7 - b % 8 of byte b / 8) is bit
// 8 (b / 8) + 7 - b % 8 of its word, in column b ^ 56.
//
// The transposition is the same six swap-move stages, in another order:
// they exchange disjoint pairs of row and column index bits, so they
// commute. Stages 1, 2 and 4 pair rows within each run of eight, stages 8,
// 16 and 32 rows eight apart; each set runs on eight rows at a time held in
// registers, the first as the group is read, the second as it is written, so
// every row is loaded and stored twice instead of six times.
struct InOrderWords {
    static_assert(std::endian::native == std::endian::little);
    static constexpr std::size_t SliceOfBit(std::size_t b) { return b ^ 56; }

    template <std::size_t kLanes>
    static void LoadSlices(Slice<kLanes>* s, const std::uint8_t* data) {
        auto* const rows = reinterpret_cast<std::uint8_t*>(s);
        for (std::size_t k = 0; k < 64; k += 8) {
            TransposeEight<Slice<kLanes>, 1>(data, rows, k);
        }
        for (std::size_t k = 0; k < 8; ++k) TransposeEight<Slice<kLanes>, 8>(rows, rows, k);
    }

    template <std::size_t kLanes>
    static void StoreSlices(Slice<kLanes>* s, std::uint8_t* data) {
        auto* const rows = reinterpret_cast<std::uint8_t*>(s);
        for (std::size_t k = 0; k < 64; k += 8) {
            TransposeEight<Slice<kLanes>, 1>(rows, rows, k);
        }
        for (std::size_t k = 0; k < 8; ++k) TransposeEight<Slice<kLanes>, 8>(rows, data, k);
    }

  private:
    // The stages j = 4 kStep, 2 kStep and kStep on the rows k, k + kStep,
    // ..., k + 7 kStep (rows of sizeof(Word) bytes), read from `from` and
    // written to `to`.
    template <typename Word, std::size_t kStep>
    [[gnu::always_inline]] static void TransposeEight(const std::uint8_t* from, std::uint8_t* to,
                                                      std::size_t k) {
        Word r[8];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            std::memcpy(&r[i], from + sizeof(Word) * (k + kStep * i), sizeof(Word));
        }
#pragma GCC unroll 3
        for (std::size_t d = 4; d != 0; d >>= 1) {
            const unsigned j = static_cast<unsigned>(kStep * d);
            const Word m = Word{} + StageMask(j);
#pragma GCC unroll 4
            for (std::size_t i = 0; i < 8; i = ((i | d) + 1) & ~d) {
                const Word t = (r[i] ^ (r[i | d] >> j)) & m;
                r[i] ^= t;
                r[i | d] ^= t << j;
            }
        }
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            std::memcpy(to + sizeof(Word) * (k + kStep * i), &r[i], sizeof(Word));
        }
    }

    // The bits that stage j keeps in place in the upper row and fetches
    // from the lower: the low j of every 2 j (the mask of Transpose).
    static constexpr std::uint64_t StageMask(unsigned j) {
        std::uint64_t m = 0;
        for (unsigned b = 0; b < 64; ++b) {
            if ((b / j) % 2 == 0) m |= std::uint64_t{1} << b;
        }
        return m;
    }
};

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
// by one with the table code, in the SSE2 backend's code as long as 21, and
// in the WebAssembly SIMD backend's (under Node) as long as 21 too.
template <std::size_t kLanes>
inline constexpr std::size_t kMinBitslicedTail = kLanes <= kSse2Lanes ? 21 : 32;

// One group of 64 kLanes consecutive blocks in place under the key
// schedule `key`, laid out in its vectors as Layout says.
template <std::size_t kLanes, Direction kDirection, typename Rounds, typename Layout>
void TransformGroup(std::uint8_t* data, const typename Rounds::template Schedule<kLanes>& key) {
    using Word = Slice<kLanes>;
    Word s[64];
    Layout::template LoadSlices<kLanes>(s, data);

    Word left[32], right[32];
    for (std::size_t i = 0; i < 32; ++i) {
        left[i] = s[Layout::SliceOfBit(DesIp[i] - 1u)];
        right[i] = s[Layout::SliceOfBit(DesIp[32 + i] - 1u)];
    }
    // Two rounds per step, the halves exchanging roles instead of places.
    for (std::size_t n = 0; n < 16; n += 2) {
        Rounds::Round(left, right, key, SubkeyOfRound(kDirection, n));
        Rounds::Round(right, left, key, SubkeyOfRound(kDirection, n + 1));
    }
    // Preoutput R16 L16, then IP^-1.
    for (std::size_t i = 0; i < 64; ++i) {
        const unsigned p = DesIpInverse[i] - 1u;
        s[Layout::SliceOfBit(i)] = p < 32 ? right[p] : left[p - 32];
    }
    Layout::template StoreSlices<kLanes>(s, data);
}

// The last `tail` blocks (fewer than a group) on a zero-padded copy in one
// group of kLanes under `schedule`.
template <std::size_t kLanes, Direction kDirection, typename Rounds, typename Layout>
[[gnu::always_inline]] inline void TransformPadded(
    std::uint8_t* rest, std::size_t tail,
    const typename Rounds::template Schedule<kLanes>& schedule) {
    using Word = Slice<kLanes>;
    Word padded[8 * kGroupBlocks<kLanes> / sizeof(Word)] = {};  // the group, zero-filled
    auto* const bytes = reinterpret_cast<std::uint8_t*>(padded);
    common::CopyBytes(bytes, rest, 8 * tail);
    TransformGroup<kLanes, kDirection, Rounds, Layout>(bytes, schedule);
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

// The tail in one group of kTailLanes, narrower than the backend's: the
// two-input circuits under a schedule of their own, made, used and wiped
// here.
template <std::size_t kTailLanes, Direction kDirection>
void TransformNarrowTail(std::uint8_t* rest, std::size_t tail, Key key) {
    common::RunThenBurnStack<kBitslicedStackBurn<kTailLanes>>([&] {
        GateRounds::Schedule<kTailLanes> schedule;
        GateRounds::MakeSchedule(schedule, LoadWord(key.data()));
        TransformPadded<kTailLanes, kDirection, GateRounds, StridedWords>(rest, tail, schedule);
        common::Wipe(&schedule, sizeof schedule);
    });
}

// The tail in the narrower group of kTailLanes or more lanes that holds it.
template <std::size_t kTailLanes, std::size_t kLanes, Direction kDirection>
void TransformTailNarrow(std::uint8_t* rest, std::size_t tail, Key key) {
    if constexpr (2 * kTailLanes < kLanes) {
        if (64 * kTailLanes < tail) {
            return TransformTailNarrow<2 * kTailLanes, kLanes, kDirection>(rest, tail, key);
        }
    }
    TransformNarrowTail<kTailLanes, kDirection>(rest, tail, key);
}

// ECB over `blocks` blocks: whole groups bit-sliced, then the tail in the
// narrowest group that holds it, or through the table code when it is short.
template <std::size_t kLanes, Direction kDirection, typename Rounds = GateRounds,
          typename Layout = StridedWords>
void TransformBlocksBitsliced(std::uint8_t* data, std::size_t blocks, Key key) {
    using Schedule = typename Rounds::template Schedule<kLanes>;
    constexpr std::size_t kGroupBytes = 8 * kGroupBlocks<kLanes>;
    const std::size_t groups = blocks / kGroupBlocks<kLanes>;
    const std::size_t tail = blocks % kGroupBlocks<kLanes>;
    std::uint8_t* const rest = data + kGroupBytes * groups;
    const bool bitsliced_tail = tail >= kMinBitslicedTail<kLanes>;
    // A tail that half a group holds takes a narrower group of its own.
    const bool full_tail = bitsliced_tail && (kLanes <= kNarrowestLanes || tail > 32 * kLanes);
    if (groups > 0 || full_tail)
        common::RunThenBurnStack<kBitslicedStackBurn<kLanes>>([&] {
            Schedule schedule;
            Rounds::MakeSchedule(schedule, LoadWord(key.data()));
            for (std::size_t g = 0; g < groups; ++g) {
                TransformGroup<kLanes, kDirection, Rounds, Layout>(data + kGroupBytes * g,
                                                                   schedule);
            }
            if (full_tail) {
                TransformPadded<kLanes, kDirection, Rounds, Layout>(rest, tail, schedule);
            }
            common::Wipe(&schedule, sizeof schedule);
        });
    if constexpr (kLanes > kNarrowestLanes) {
        if (bitsliced_tail && !full_tail) {
            TransformTailNarrow<kNarrowestLanes, kLanes, kDirection>(rest, tail, key);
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
