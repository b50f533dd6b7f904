// SPDX-License-Identifier: MIT
// Bit-sliced DES with AVX-512: 512 blocks a group as 64 slices of 512 bits
// (des_bitsliced_core.hpp, the same core as the AVX2 and SSE2 backends).
// Twice the blocks per instruction of AVX2, and rounds of three-input gates
// (VPTERNLOG) in place of the two-input circuits: fewer instructions and
// fewer live values, which matters most with the eight vector registers of
// 32-bit mode. Compiled for AVX-512F in its own region
// (common/isa_scope.hpp) and called only when the CPU has it and the OS
// saves the 512-bit registers.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/isa_scope.hpp"
#include "des/des_backends.hpp"
#include "des/des_bits.hpp"
#include "des/des_gate_order.hpp"
#include "des/des_sbox_circuits.hpp"
#include "des/des_tables.hpp"
#include "des/des_ternary_circuits.hpp"
#include "des/des_ternary_i386.hpp"

KALVEX_BEGIN_AVX512

#include "des/des_bitsliced_core.hpp"

namespace kalvex::des {
namespace {

// ---- Rounds of three-input gates ------------------------------------------------
//
// Each S-box is its circuit of des_ternary_circuits.hpp, one VPTERNLOG a
// gate, reading R, the key and L where the circuit names them (so the
// expansion's and the key's XORs are gates of their own only where the
// circuit keeps them) and writing each output straight into L. A key bit is
// one 64-bit word of all ones or zeros, broadcast by the gate that reads it
// (an embedded broadcast: no vector of key words, and the key bit's address
// is the key plus eight times its index). On x86-64 the compiler allocates
// the registers; the 32-bit build, with eight of them, runs the same gates as
// assembly with a fixed allocation (TernaryRounds below).

// The same gates run on vectors of 128, 256 and 512 bits (V: __m128i,
// __m256i, __m512i; the narrower ones through AVX-512VL) for groups of 128,
// 256 and 512 blocks: a short array takes the narrowest group that holds it.
template <typename V>
[[gnu::always_inline]] inline V Broadcast(std::uint64_t word) {
    const auto w = static_cast<long long>(word);
    if constexpr (sizeof(V) == 16) {
        return _mm_set1_epi64x(w);
    } else if constexpr (sizeof(V) == 32) {
        return _mm256_set1_epi64x(w);
    } else {
        return _mm512_set1_epi64(w);
    }
}

// The table as a template argument: without optimisation the intrinsic is a
// macro whose last argument must be a literal constant.
template <int kTable, typename V>
[[gnu::always_inline]] inline V Ternary(V x, V y, V z) {
    if constexpr (sizeof(V) == 16) {
        return _mm_ternarylogic_epi64(x, y, z, kTable);
    } else if constexpr (sizeof(V) == 32) {
        return _mm256_ternarylogic_epi64(x, y, z, kTable);
    } else {
        return _mm512_ternarylogic_epi64(x, y, z, kTable);
    }
}

template <std::size_t kBox, unsigned kValue, typename V>
[[gnu::always_inline]] inline V Operand(const V* v, const V* left, const V* right,
                                        const std::uint64_t* key, const std::uint8_t* key_bit) {
    if constexpr (kValue < 6) {
        return right[kExpansion[6 * kBox + kValue]];
    } else if constexpr (kValue < 12) {
        return Broadcast<V>(key[key_bit[6 * kBox + kValue - 6]]);
    } else if constexpr (kValue < ternary::kFirstGateValue) {
        return left[kPermutationTarget[4 * kBox + kValue - 12]];
    } else {
        return v[kValue - ternary::kFirstGateValue];
    }
}

// A gate's operands in the order VPTERNLOG takes them best, and its table
// for that order. The instruction overwrites its first operand and may read
// its third from memory (broadcast from a 64-bit word, too). Of the ways to
// place the gate's operands in the three positions (an operand may fill two,
// the table then ignoring the combinations that cannot happen), the one
// chosen costs least: a value still needed after this gate, first, costs a
// copy (1); R, L or a key bit, first or second, a load (1/2); third they
// are free, as are values already placed.
struct ArrangedGate {
    std::uint8_t table;
    std::array<std::uint8_t, 3> operands;
};

constexpr bool InMemory(unsigned value) { return value < ternary::kFirstGateValue; }

constexpr bool LastUse(const ternary::Circuit& c, std::size_t gate, unsigned value) {
    for (std::size_t n = gate + 1; n < c.gate_count; ++n) {
        const ternary::Gate& g = c.gates[n];
        if (g.x == value || g.y == value || g.z == value) return false;
    }
    return true;
}

constexpr ArrangedGate Arrange(const ternary::Circuit& c, std::size_t gate) {
    const ternary::Gate& g = c.gates[gate];
    const std::array<std::uint8_t, 3> original = {g.x, g.y, g.z};
    ArrangedGate best{};
    int best_cost = 1000;
    for (unsigned choice = 0; choice < 27; ++choice) {
        // slot[i]: which original position (0..2) fills new position i.
        const std::array<unsigned, 3> slot = {choice / 9, choice / 3 % 3, choice % 3};
        std::array<std::uint8_t, 3> in{};
        bool valid = true;
        for (unsigned i = 0; i < 3; ++i) {
            in[i] = original[slot[i]];
            if (in[i] == ternary::kUnused) valid = false;
        }
        for (unsigned p = 0; p < 3; ++p) {  // every operand placed
            if (original[p] != ternary::kUnused && original[p] != in[0] && original[p] != in[1] &&
                original[p] != in[2]) {
                valid = false;
            }
        }
        if (!valid) continue;
        int cost = 0;  // in halves
        if (!InMemory(in[0]) && !LastUse(c, gate, in[0])) cost += 2;
        if (InMemory(in[0])) cost += 1;
        if (InMemory(in[1]) && in[1] != in[0]) cost += 1;
        if (cost >= best_cost) continue;
        ArrangedGate a{};
        a.operands = in;
        for (unsigned bits = 0; bits < 8; ++bits) {
            // New position i carries bit (bits >> (2 - i)); an original
            // operand takes the bit of the positions holding its value,
            // which must agree.
            unsigned index = 0;
            bool possible = true;
            for (unsigned p = 0; p < 3; ++p) {
                const std::uint8_t value = original[p] == ternary::kUnused ? in[0] : original[p];
                int bit = -1;
                for (unsigned i = 0; i < 3; ++i) {
                    if (in[i] != value) continue;
                    const int b = static_cast<int>((bits >> (2 - i)) & 1u);
                    if (bit >= 0 && bit != b) possible = false;
                    bit = b;
                }
                index |= static_cast<unsigned>(bit > 0) << (2 - p);
            }
            if (possible) a.table |= static_cast<std::uint8_t>(((g.table >> index) & 1u) << bits);
        }
        best = a;
        best_cost = cost;
    }
    return best;
}

// Each arranged gate computes its circuit's gate (one S-box per assertion,
// within the compilers' limits on constant evaluation).
constexpr bool ArrangementsAreExact(const ternary::Circuit& c) {
    for (std::size_t n = 0; n < c.gate_count; ++n) {
        const ternary::Gate& g = c.gates[n];
        const ArrangedGate a = Arrange(c, n);
        auto pattern = [](unsigned value) {  // a distinct word per value
            return (std::uint64_t{value} + 1) * 0x9E3779B97F4A7C15u ^ (value * 0xC2B2AE3Du);
        };
        const std::uint64_t x = pattern(g.x);
        const std::uint64_t y = g.y == ternary::kUnused ? x : pattern(g.y);
        const std::uint64_t z = g.z == ternary::kUnused ? x : pattern(g.z);
        if (ternary::detail::ApplyTable(g.table, x, y, z) !=
            ternary::detail::ApplyTable(a.table, pattern(a.operands[0]), pattern(a.operands[1]),
                                        pattern(a.operands[2]))) {
            return false;
        }
    }
    return true;
}
static_assert(ArrangementsAreExact(ternary::kCircuits[0]));
static_assert(ArrangementsAreExact(ternary::kCircuits[1]));
static_assert(ArrangementsAreExact(ternary::kCircuits[2]));
static_assert(ArrangementsAreExact(ternary::kCircuits[3]));
static_assert(ArrangementsAreExact(ternary::kCircuits[4]));
static_assert(ArrangementsAreExact(ternary::kCircuits[5]));
static_assert(ArrangementsAreExact(ternary::kCircuits[6]));
static_assert(ArrangementsAreExact(ternary::kCircuits[7]));

// A gate of two operands that one two-input instruction computes (AND, OR,
// XOR, AND NOT) runs as that instruction, which overwrites no operand
// (VPTERNLOG overwrites its first, a copy where that value is still needed):
// measured 2-12 % faster over the rounds, most on 512-bit vectors.
enum class TwoInput { kNone, kAnd, kOr, kXor, kAndNotFirst, kAndNotSecond };

struct TwoInputGate {
    TwoInput op;
    std::uint8_t first, second;
};

constexpr TwoInputGate AsTwoInput(const ternary::Gate& g) {
    if (g.y == ternary::kUnused || (g.z != ternary::kUnused && g.z != g.y)) {
        return {TwoInput::kNone, 0, 0};
    }
    // f(x, y) as four bits, bit 2x + y: the table at z = 0.
    unsigned f = 0;
    for (unsigned x = 0; x < 2; ++x) {
        for (unsigned y = 0; y < 2; ++y) {
            const unsigned z = g.z == ternary::kUnused ? 0 : y;
            f |= ((g.table >> (4 * x + 2 * y + z)) & 1u) << (2 * x + y);
        }
    }
    const TwoInput op = f == 0b1000   ? TwoInput::kAnd
                        : f == 0b1110 ? TwoInput::kOr
                        : f == 0b0110 ? TwoInput::kXor
                        : f == 0b0010 ? TwoInput::kAndNotFirst   // ~x & y
                        : f == 0b0100 ? TwoInput::kAndNotSecond  // x & ~y
                                      : TwoInput::kNone;
    return {op, g.x, g.y};
}

template <std::size_t kBox, std::size_t kGate, typename V>
[[gnu::always_inline]] inline void TernaryGate(V* v, V* left, const V* right,
                                               const std::uint64_t* key,
                                               const std::uint8_t* key_bit) {
    constexpr ternary::Gate g = ternary::kCircuits[kBox].gates[kGate];
    constexpr TwoInputGate two = AsTwoInput(g);
    V r;
    if constexpr (two.op != TwoInput::kNone) {
        const V x = Operand<kBox, two.first>(v, left, right, key, key_bit);
        const V y = Operand<kBox, two.second>(v, left, right, key, key_bit);
        if constexpr (two.op == TwoInput::kAnd) {
            r = x & y;
        } else if constexpr (two.op == TwoInput::kOr) {
            r = x | y;
        } else if constexpr (two.op == TwoInput::kXor) {
            r = x ^ y;
        } else if constexpr (two.op == TwoInput::kAndNotFirst) {
            r = ~x & y;
        } else {
            r = x & ~y;
        }
    } else {
        constexpr ArrangedGate a = Arrange(ternary::kCircuits[kBox], kGate);
        constexpr unsigned kX = a.operands[0], kY = a.operands[1], kZ = a.operands[2];
        r = Ternary<a.table>(Operand<kBox, kX>(v, left, right, key, key_bit),
                             Operand<kBox, kY>(v, left, right, key, key_bit),
                             Operand<kBox, kZ>(v, left, right, key, key_bit));
    }
    if constexpr (g.target < 4) {
        left[kPermutationTarget[4 * kBox + g.target]] = r;
    } else {
        v[kGate] = r;
    }
}

template <std::size_t kBox, typename V, std::size_t... kGates>
[[gnu::always_inline]] inline void TernarySbox(V* left, const V* right, const std::uint64_t* key,
                                               const std::uint8_t* key_bit,
                                               std::index_sequence<kGates...>) {
    V v[ternary::kCircuits[kBox].gate_count];
    (TernaryGate<kBox, kGates>(v, left, right, key, key_bit), ...);
}

template <typename V, std::size_t... kBoxes>
[[gnu::always_inline]] inline void TernaryRound(V* left, const V* right, const std::uint64_t* key,
                                                const std::uint8_t* key_bit,
                                                std::index_sequence<kBoxes...>) {
    (TernarySbox<kBoxes>(left, right, key, key_bit,
                         std::make_index_sequence<ternary::kCircuits[kBoxes].gate_count>{}),
     ...);
}

// The vector type of kBytes bytes.
template <std::size_t kBytes>
struct VectorOfBytes;
template <>
struct VectorOfBytes<16> {
    using type = __m128i;
};
template <>
struct VectorOfBytes<32> {
    using type = __m256i;
};
template <>
struct VectorOfBytes<64> {
    using type = __m512i;
};
template <std::size_t kBytes>
using VectorOf = typename VectorOfBytes<kBytes>::type;

// The transposition's swap-move in two selects: each word takes the bits of
// `mask` (shifted for the high word) from the other, shifted; two shifts and
// two VPTERNLOGs in place of two shifts and four two-input instructions.
template <typename Word>
[[gnu::always_inline]] inline Word Select(Word x, Word y, Word mask) {
    using V = VectorOf<sizeof(Word)>;
    constexpr int kSelect = 0xD8;  // z ? y : x, bit by bit
    return __builtin_bit_cast(Word,
                              Ternary<kSelect>(__builtin_bit_cast(V, x), __builtin_bit_cast(V, y),
                                               __builtin_bit_cast(V, mask)));
}

template <typename Word>
[[gnu::always_inline]] inline void TernarySwapMove(Word& low, Word& high, unsigned shift,
                                                   std::uint64_t mask) {
    const Word m = Word{} + mask;
    const Word from_high = high >> shift, from_low = low << shift;
    low = Select(low, from_high, m);
    high = Select(high, from_low, m << shift);
}

#if defined(__i386__)
// The 32-bit build: each S-box one block of assembly with fixed registers
// and spill slots (des_ternary_i386.hpp). The schedule holds the spill slots
// and, per subkey, the 48 key words in the order the boxes read them, so
// that a box finds its key bits at fixed offsets from one pointer.
template <std::size_t kBox>
[[gnu::always_inline]] inline void TernarySboxI386(__m512i* left, const __m512i* right,
                                                   __m512i* spill, const std::uint64_t* key) {
    // One statement for every box: the assembler keeps box kBox's block.
    __asm__(KALVEX_DES_TERNARY_I386_SBOX
            :
            : "r"(left), "r"(right), "r"(spill), "r"(key), "i"(64 * kExpansion[6 * kBox + 0]),
              "i"(64 * kExpansion[6 * kBox + 1]), "i"(64 * kExpansion[6 * kBox + 2]),
              "i"(64 * kExpansion[6 * kBox + 3]), "i"(64 * kExpansion[6 * kBox + 4]),
              "i"(64 * kExpansion[6 * kBox + 5]), "i"(64 * kPermutationTarget[4 * kBox + 0]),
              "i"(64 * kPermutationTarget[4 * kBox + 1]),
              "i"(64 * kPermutationTarget[4 * kBox + 2]),
              "i"(64 * kPermutationTarget[4 * kBox + 3]), "i"(kBox)
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory");
}

template <std::size_t... kBoxes>
[[gnu::always_inline]] inline void TernaryRoundI386(__m512i* left, const __m512i* right,
                                                    __m512i* spill, const std::uint64_t* key,
                                                    std::index_sequence<kBoxes...>) {
    (TernarySboxI386<kBoxes>(left, right, spill, key), ...);
}

struct TernaryRounds {
    template <typename Word>
    [[gnu::always_inline]] static void SwapMove(Word& low, Word& high, unsigned shift,
                                                std::uint64_t mask) {
        TernarySwapMove(low, high, shift, mask);
    }

    template <std::size_t>
    struct Schedule {
        __m512i spill[ternary::i386::kSpillSlots];
        std::uint64_t subkeys[16][48];  // bit j + 1 of subkey n as a word of ones or zeros
    };

    template <std::size_t kLanes>
    static void MakeSchedule(Schedule<kLanes>& s, std::uint64_t key) {
        for (std::size_t n = 0; n < 16; ++n) {
            for (std::size_t j = 0; j < 48; ++j) {
                s.subkeys[n][j] = std::uint64_t{0} - ((key >> (63 - kKeyBit[n][j])) & 1u);
            }
        }
    }

    template <typename Word, typename Schedule>
    [[gnu::always_inline]] static void Round(Word* left, const Word* right, const Schedule& s,
                                             std::size_t subkey) {
        static_assert(sizeof(Word) == sizeof(__m512i));
        // The spill slots are scratch space inside the (otherwise read-only)
        // schedule.
        TernaryRoundI386(reinterpret_cast<__m512i*>(left), reinterpret_cast<const __m512i*>(right),
                         const_cast<__m512i*>(s.spill), s.subkeys[subkey],
                         std::make_index_sequence<8>{});
    }
};
#else
struct TernaryRounds {
    template <typename Word>
    [[gnu::always_inline]] static void SwapMove(Word& low, Word& high, unsigned shift,
                                                std::uint64_t mask) {
        TernarySwapMove(low, high, shift, mask);
    }

    template <std::size_t>
    struct Schedule {
        std::uint64_t words[64];  // key bit b + 1 as a word of all ones or all zeros
    };

    template <std::size_t kLanes>
    static void MakeSchedule(Schedule<kLanes>& s, std::uint64_t key) {
        for (std::size_t b = 0; b < 64; ++b)
            s.words[b] = std::uint64_t{0} - ((key >> (63 - b)) & 1u);
    }

    template <typename Word, typename Schedule>
    [[gnu::always_inline]] static void Round(Word* left, const Word* right, const Schedule& s,
                                             std::size_t subkey) {
        using V = VectorOf<sizeof(Word)>;
        static_assert(sizeof(Word) == sizeof(V));
        TernaryRound(reinterpret_cast<V*>(left), reinterpret_cast<const V*>(right), s.words,
                     kKeyBit[subkey].data(), std::make_index_sequence<8>{});
    }
};
#endif

// The rounds of the tails narrower than a group of 512: on x86-64 the same
// three-input gates on 128- or 256-bit vectors, a group of 128 blocks taking
// about as long as 21 blocks one by one in the table code (from that many
// blocks on the tail is bit-sliced). The 32-bit build, whose assembly is
// written for 512 bits, gives them the two-input circuits.
#if defined(__i386__)
using NarrowTailRounds = GateRounds;
inline constexpr std::size_t kMinTernaryTail = kMinBitslicedTail<kAvx512Lanes>;
#else
using NarrowTailRounds = TernaryRounds;
inline constexpr std::size_t kMinTernaryTail = 21;
#endif

// The slices leave the registers that only AVX-512 has: zmm16-31 on x86-64
// (no caller keeps anything there, and nothing else of ours clears them;
// the return's vzeroupper clears the upper halves of zmm0-15 only). The
// 32-bit build has zmm0-7 alone.
inline void ClearUpperVectorRegisters() {
#if defined(__x86_64__)
    __asm__ __volatile__(
        "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
        "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
        "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
        "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
        "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
        "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
        "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
        "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31"
        :
        :
        : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
          "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
#endif
}

}  // namespace

void avx512_bitsliced::EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kAvx512Lanes, Direction::kEncrypt, TernaryRounds, NarrowTailRounds,
                             kMinTernaryTail>(data, blocks, key);
    ClearUpperVectorRegisters();
}

void avx512_bitsliced::DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kAvx512Lanes, Direction::kDecrypt, TernaryRounds, NarrowTailRounds,
                             kMinTernaryTail>(data, blocks, key);
    ClearUpperVectorRegisters();
}

}  // namespace kalvex::des

KALVEX_END_ISA
