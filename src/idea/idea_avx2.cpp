// SPDX-License-Identifier: MIT
// IDEA over many blocks with AVX2: 16 blocks at once, one block per 16-bit
// lane.
//
// Representation. Sixteen blocks (128 bytes) are loaded as four 256-bit
// vectors and rearranged so that vector X1 holds word 1 of all sixteen blocks,
// X2 word 2, and so on; each round is then the prepared round written with
// vector operations, the same subkey broadcast into every lane. Inside each
// 128-bit half one byte shuffle swaps the bytes of every word (the block's
// words are big-endian) and interleaves the two blocks of that half word by
// word, giving 32-bit pairs (word i of block a, word i of block b); a 4 x 4
// transpose of those pairs over the four vectors (two rounds of unpack, 32-
// then 64-bit) collects each word of eight blocks per half. The transpose is
// its own inverse, so the way out is the same transpose followed by the
// inverse byte shuffle. No step crosses the 128-bit halves: which lane holds
// which block only has to match on the way in and out.
//
// Multiplication modulo 65537 in every lane (0 standing for 65536): the
// 32-bit product of two words is lo = _mm256_mullo_epi16 and hi =
// _mm256_mulhi_epu16, and for nonzero factors the result is lo - hi + (lo <
// hi) modulo 2^16 (2^16 = -1 modulo 65537; see idea_multiply.hpp). The
// borrow (lo < hi) is min(saturating hi - lo, 1). When x or the subkey z is 0
// the product is 0 and the result must be 1 - x - z; that correction is
// computed beside the multiplication, masked to the zero lanes, and added to
// lo, where it passes through the reduction unchanged (hi = 0, no borrow).
// Everything is lane-wise arithmetic and masks: no branch, no table.
//
// Decryption table. Its 18 inversions run side by side, in a representation
// of its own: each value in a 64-bit lane as the exact residue 1..65536 (the
// word 0 becomes 65536), so _mm256_mul_epu32 gives the exact product P <= 2^32
// and no factor is ever special. P = hi * 2^16 + lo is congruent to
// d = lo - hi, which lies in [-65536, 65535] and is never 0; the residue is d
// or d + 65537, and as unsigned 32-bit numbers it is simply the smaller of the
// two (a negative d is huge). Lane j of three vectors holds the multipliers
// a, b of round 4g + j + 1; Montgomery's trick merges all their products into
// one vector, so that one power x^65535 = 1 / x does all the inverting (see
// avx2::InvertTable). 65536 is written back as the word 0 by keeping the low
// 16 bits.
//
// Subkeys. For long arrays every subkey is broadcast once, with the zero mask
// and 1 - z of each multiplier, into a table on the stack that is wiped at the
// end; short arrays broadcast on the fly instead of paying for that table. A
// tail of fewer than 16 blocks goes through a zero-padded 128-byte buffer (also
// wiped), or through the prepared code when it is a single block.
//
// Single blocks. The key schedule and the decryption's inversions run here in
// vector registers, the block itself is the prepared one of
// idea_prepared_block.hpp, all inlined into one call.
//
// This file alone is compiled with -mavx2; it calls nothing inline from
// elsewhere that could be emitted here with AVX2 instructions and then shared
// with the baseline code (idea_prepared_block.hpp has internal linkage).
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/isa_scope.hpp"
#include "common/open_array.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "idea/idea_multiply.hpp"
#include "idea/idea_prepared.hpp"

KALVEX_BEGIN_AVX2

#include "idea/idea_prepared_block.hpp"
#include "idea/idea_sse2_fields.hpp"

namespace kalvex::idea {
namespace {

constexpr std::size_t kLanes = 16;
constexpr std::size_t kGroupBytes = kLanes * kBlockSize;
// Multiplicative subkeys: positions 6r, 6r + 3, 6r + 4, 6r + 5 of the rounds,
// then 48 and 51. Additive ones: 6r + 1, 6r + 2, then 49 and 50.
constexpr std::size_t kMultipliers = 34;
constexpr std::size_t kAddends = 18;
// From this many blocks on, the prepared subkey table pays for itself.
constexpr std::size_t kPreparedMinBlocks = 64;

constexpr std::size_t MultiplierPosition(std::size_t i) {
    constexpr std::size_t kOffset[4] = {0, 3, 4, 5};
    return 6 * (i / 4) + kOffset[i % 4];
}
constexpr std::size_t AddendPosition(std::size_t i) { return 6 * (i / 2) + 1 + i % 2; }

struct LaneMultiplier {
    __m256i value;
    __m256i zero_mask;  // all ones where z = 0
    __m256i one_minus;  // 1 - z
};

inline LaneMultiplier LanesAsMultiplier(__m256i value) {
    return {value, _mm256_cmpeq_epi16(value, _mm256_setzero_si256()),
            _mm256_sub_epi16(_mm256_set1_epi16(1), value)};
}

inline LaneMultiplier BroadcastMultiplier(std::uint16_t z) {
    return LanesAsMultiplier(_mm256_set1_epi16(static_cast<short>(z)));
}

// Subkeys broadcast when they are used.
class BroadcastKeys {
  public:
    explicit BroadcastKeys(const std::uint16_t* z) : z_(z) {}
    LaneMultiplier Multiplier(std::size_t i) const {
        return BroadcastMultiplier(z_[MultiplierPosition(i)]);
    }
    __m256i Addend(std::size_t i) const {
        return _mm256_set1_epi16(static_cast<short>(z_[AddendPosition(i)]));
    }

  private:
    const std::uint16_t* z_;
};

// Subkeys broadcast once per call; wiped by the caller.
class PreparedKeys {
  public:
    explicit PreparedKeys(const std::uint16_t* z) {
        for (std::size_t i = 0; i < kMultipliers; ++i) {
            multipliers_[i] = BroadcastMultiplier(z[MultiplierPosition(i)]);
        }
        for (std::size_t i = 0; i < kAddends; ++i) {
            addends_[i] = _mm256_set1_epi16(static_cast<short>(z[AddendPosition(i)]));
        }
    }
    const LaneMultiplier& Multiplier(std::size_t i) const { return multipliers_[i]; }
    __m256i Addend(std::size_t i) const { return addends_[i]; }

  private:
    LaneMultiplier multipliers_[kMultipliers];
    __m256i addends_[kAddends];
};

inline __m256i Multiply(__m256i x, const LaneMultiplier& z) {
    const __m256i lo = _mm256_mullo_epi16(x, z.value);
    const __m256i hi = _mm256_mulhi_epu16(x, z.value);
    const __m256i zero_lanes =
        _mm256_or_si256(_mm256_cmpeq_epi16(x, _mm256_setzero_si256()), z.zero_mask);
    const __m256i correction = _mm256_and_si256(zero_lanes, _mm256_sub_epi16(z.one_minus, x));
    const __m256i low = _mm256_add_epi16(lo, correction);
    const __m256i borrow = _mm256_min_epu16(_mm256_subs_epu16(hi, low), _mm256_set1_epi16(1));
    return _mm256_add_epi16(_mm256_sub_epi16(low, hi), borrow);
}

// Byte shuffles of one 128-bit half holding blocks a and b (8 bytes each):
// in: (a.w0 a.w1 a.w2 a.w3 b.w0 .. b.w3), big-endian words, becomes
// (a.w0 b.w0 a.w1 b.w1 .. a.w3 b.w3), little-endian words; out reverses it.
inline __m256i GatherWordsMask() {
    return _mm256_setr_epi8(1, 0, 9, 8, 3, 2, 11, 10, 5, 4, 13, 12, 7, 6, 15, 14,  //
                            1, 0, 9, 8, 3, 2, 11, 10, 5, 4, 13, 12, 7, 6, 15, 14);
}
inline __m256i ScatterWordsMask() {
    return _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14,  //
                            1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14);
}

// 4 x 4 transpose of 32-bit elements within each 128-bit half; an involution.
inline void Transpose(__m256i& v0, __m256i& v1, __m256i& v2, __m256i& v3) {
    const __m256i t0 = _mm256_unpacklo_epi32(v0, v1);
    const __m256i t1 = _mm256_unpackhi_epi32(v0, v1);
    const __m256i t2 = _mm256_unpacklo_epi32(v2, v3);
    const __m256i t3 = _mm256_unpackhi_epi32(v2, v3);
    v0 = _mm256_unpacklo_epi64(t0, t2);
    v1 = _mm256_unpackhi_epi64(t0, t2);
    v2 = _mm256_unpacklo_epi64(t1, t3);
    v3 = _mm256_unpackhi_epi64(t1, t3);
}

// kWays groups of 16 blocks at `data`, in place, side by side. A group's
// rounds are one chain of dependent multiplications (three deep a round),
// which alone leaves the vector units mostly idle; with several groups'
// chains interleaved the units are what bounds it. The loops over the
// groups are unrolled, so that each group's words are values of their own:
// kept as a loop (GCC at -O2 does), they are array elements indexed by the
// loop counter, reloaded and stored back every round, and with eight vector
// registers the 32-bit build then also passes its temporaries through the
// stack.
template <std::size_t kWays, class Keys>
inline void TransformGroups(std::uint8_t* data, const Keys& keys) {
    __m256i* lanes = reinterpret_cast<__m256i*>(data);
    const __m256i gather = GatherWordsMask();
    __m256i x1[kWays], x2[kWays], x3[kWays], x4[kWays];
#pragma GCC unroll 8
    for (std::size_t w = 0; w < kWays; ++w) {
        x1[w] = _mm256_shuffle_epi8(_mm256_loadu_si256(lanes + 4 * w + 0), gather);
        x2[w] = _mm256_shuffle_epi8(_mm256_loadu_si256(lanes + 4 * w + 1), gather);
        x3[w] = _mm256_shuffle_epi8(_mm256_loadu_si256(lanes + 4 * w + 2), gather);
        x4[w] = _mm256_shuffle_epi8(_mm256_loadu_si256(lanes + 4 * w + 3), gather);
        Transpose(x1[w], x2[w], x3[w], x4[w]);
    }
    for (std::size_t r = 0; r < 8; ++r) {
#pragma GCC unroll 8
        for (std::size_t w = 0; w < kWays; ++w) {
            x1[w] = Multiply(x1[w], keys.Multiplier(4 * r));
            x2[w] = _mm256_add_epi16(x2[w], keys.Addend(2 * r));
            x3[w] = _mm256_add_epi16(x3[w], keys.Addend(2 * r + 1));
            x4[w] = Multiply(x4[w], keys.Multiplier(4 * r + 1));
            __m256i s = Multiply(_mm256_xor_si256(x1[w], x3[w]), keys.Multiplier(4 * r + 2));
            const __m256i t = Multiply(_mm256_add_epi16(_mm256_xor_si256(x2[w], x4[w]), s),
                                       keys.Multiplier(4 * r + 3));
            s = _mm256_add_epi16(s, t);
            x1[w] = _mm256_xor_si256(x1[w], t);
            x4[w] = _mm256_xor_si256(x4[w], s);
            const __m256i new_x2 = _mm256_xor_si256(x3[w], t);
            x3[w] = _mm256_xor_si256(x2[w], s);
            x2[w] = new_x2;
        }
    }
    const __m256i scatter = ScatterWordsMask();
#pragma GCC unroll 8
    for (std::size_t w = 0; w < kWays; ++w) {
        __m256i y1 = Multiply(x1[w], keys.Multiplier(32));
        __m256i y2 = _mm256_add_epi16(x3[w], keys.Addend(16));
        __m256i y3 = _mm256_add_epi16(x2[w], keys.Addend(17));
        __m256i y4 = Multiply(x4[w], keys.Multiplier(33));
        Transpose(y1, y2, y3, y4);
        _mm256_storeu_si256(lanes + 4 * w + 0, _mm256_shuffle_epi8(y1, scatter));
        _mm256_storeu_si256(lanes + 4 * w + 1, _mm256_shuffle_epi8(y2, scatter));
        _mm256_storeu_si256(lanes + 4 * w + 2, _mm256_shuffle_epi8(y3, scatter));
        _mm256_storeu_si256(lanes + 4 * w + 3, _mm256_shuffle_epi8(y4, scatter));
    }
}

// 16 blocks at `data`, in place.
template <class Keys>
inline void TransformGroup(std::uint8_t* data, const Keys& keys) {
    TransformGroups<1>(data, keys);
}

constexpr std::size_t kWaysAtOnce = 4;

template <class Keys>
void TransformGroups(std::uint8_t* data, std::size_t groups, const Keys& keys) {
    std::size_t g = 0;
    for (; g + kWaysAtOnce <= groups; g += kWaysAtOnce) {
        TransformGroups<kWaysAtOnce>(data + g * kGroupBytes, keys);
    }
    for (; g < groups; ++g) TransformGroup(data + g * kGroupBytes, keys);
}

// Exact residues 1..65536 in the low 32 bits of every 64-bit lane.
inline __m256i MultiplyResidues(__m256i x, __m256i y) {
    const __m256i product = _mm256_mul_epu32(x, y);
    const __m256i lo = _mm256_and_si256(product, _mm256_set1_epi64x(0xFFFF));
    const __m256i hi = _mm256_srli_epi64(product, 16);
    const __m256i d = _mm256_sub_epi32(lo, hi);
    const __m256i d_plus_p = _mm256_sub_epi32(_mm256_add_epi32(lo, _mm256_set1_epi32(65537)), hi);
    return _mm256_min_epu32(d, d_plus_p);
}

// Four 32-bit values in the low halves of the 64-bit lanes, the high halves
// 0. A 32-bit build inserts 32-bit words (64-bit ones would be built on the
// stack first); a 64-bit build keeps its 64-bit inserts.
inline __m256i SetLowWords(int a, int b, int c, int d) {
    if constexpr (sizeof(void*) < 8) {
        return _mm256_setr_epi32(a, 0, b, 0, c, 0, d, 0);
    } else {
        return _mm256_setr_epi64x(a, b, c, d);
    }
}

// Lane j: E[6(4g + j) + offset] as a residue (0 -> 65536), for the nine rounds
// m = 4g + j <= 8; the spare lanes hold 1.
inline __m256i GatherResidues(const std::uint16_t* e, std::size_t offset, std::size_t g) {
    auto at = [&](std::size_t j) -> int {
        const std::size_t m = 4 * g + j;
        if (m > 8) return 1;
        const std::uint32_t word = e[6 * m + offset];
        return static_cast<int>(((word + 0xFFFFu) & 0xFFFFu) + 1u);
    };
    return SetLowWords(at(0), at(1), at(2), at(3));
}

// The inverses of E[6m + offset] (lane j: m = 4g + j, word 0 or 4 of either
// 128-bit half) into their places in D, straight from the registers.
inline void ScatterResidues(__m256i inverses, std::uint16_t* d, std::size_t offset, std::size_t g) {
    const __m128i low = _mm256_castsi256_si128(inverses);
    const __m128i high = _mm256_extracti128_si256(inverses, 1);
    auto put = [&](std::size_t j, int word) {
        const std::size_t m = 4 * g + j;
        if (m <= 8) d[InverseDestination(m, offset)] = static_cast<std::uint16_t>(word);
    };
    put(0, _mm_extract_epi16(low, 0));
    put(1, _mm_extract_epi16(low, 4));
    put(2, _mm_extract_epi16(high, 0));
    put(3, _mm_extract_epi16(high, 4));
}

// 1 / x = x^65535 = x * x^2 * x^4 * ... * x^32768: the squarings form one
// chain of 15 and each partial product waits for one of them only, so the
// whole power is 16 multiplications deep (a shortest addition chain, with 19
// multiplications, would be 19 deep).
inline __m256i InvertResidues(__m256i x) {
    __m256i square = x;
    __m256i power = x;
    for (int i = 1; i < 16; ++i) {
        square = MultiplyResidues(square, square);
        power = MultiplyResidues(power, square);
    }
    return power;
}

// The inverses of the 18 multipliers: gather(offset, g) gives the residues
// of E[6m + offset] for m = 4g + j in lane j (offset 0 or 3), and
// store(inverses, offset, g) takes their inverses in the same lanes. Three
// vectors p, q, r of pair products a * b (four rounds each, r only one) are
// merged into one vector u = p * q * r so that a single power is taken; then
// 1 / p = (q * r) / u, and so on, and 1 / a = b / (a * b).
//
// Out of line, as the compiler placed it until the single block ran in a
// frame of its own: inlined into that block's PrepareInverses it made a
// decryption slower.
template <class Gather, class Store>
__attribute__((noinline)) void InvertMultipliers(Gather gather, Store store) {
    constexpr std::size_t kVectors = 3;
    __m256i a[kVectors], b[kVectors], pair[kVectors];
    for (std::size_t g = 0; g < kVectors; ++g) {
        a[g] = gather(0, g);
        b[g] = gather(3, g);
        pair[g] = MultiplyResidues(a[g], b[g]);
    }
    const __m256i qr = MultiplyResidues(pair[1], pair[2]);
    const __m256i pr = MultiplyResidues(pair[0], pair[2]);
    const __m256i pq = MultiplyResidues(pair[0], pair[1]);
    const __m256i inverse_all = InvertResidues(MultiplyResidues(pq, pair[2]));
    const __m256i inverse_pair[kVectors] = {MultiplyResidues(inverse_all, qr),
                                            MultiplyResidues(inverse_all, pr),
                                            MultiplyResidues(inverse_all, pq)};
    for (std::size_t g = 0; g < kVectors; ++g) {
        store(MultiplyResidues(inverse_pair[g], b[g]), 0, g);
        store(MultiplyResidues(inverse_pair[g], a[g]), 3, g);
    }
}

}  // namespace

// The positions that need no inversion first: they then fill in while the
// inversion's long chain of multiplications runs, not after it (in the
// 32-bit build, where they are a call of baseline code with its arguments
// on the stack, the other order made a decryption table slower).
void avx2::InvertTable(const SubkeyTable& encryption, SubkeyTable& decryption) {
    FillDecryptionAddends(encryption, decryption);
    InvertMultipliers([&](std::size_t offset,
                          std::size_t g) { return GatherResidues(encryption.data(), offset, g); },
                      [&](__m256i inverses, std::size_t offset, std::size_t g) {
                          ScatterResidues(inverses, decryption.data(), offset, g);
                      });
}

namespace {

// The working key as one 128-bit vector (lo = W[0..7] in the low half), its
// rotation left by 25 bits (idea_prepared.cpp) done on both halves at once:
// lo' = lo << 25 | hi >> 39 and hi' = hi << 25 | lo >> 39.
inline __m128i RotateWorkingKey(__m128i w) {
    const __m128i swapped = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_or_si128(_mm_slli_epi64(w, 25), _mm_srli_epi64(swapped, 39));
}

// Subkeys at..at + 7: the working key's 16-bit fields with their bytes
// exchanged, each as the factor (0 widened to 65536) and as 1 - z.
inline void PrepareGroup(__m128i w, PreparedTable& prepared, std::size_t at) {
    const __m128i z =
        _mm_shuffle_epi8(w, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    const __m256i wide = _mm256_cvtepu16_epi32(z);
    const __m256i zero = _mm256_cmpeq_epi32(wide, _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i*>(prepared.factor.data() + at),
                       _mm256_or_si256(wide, _mm256_and_si256(zero, _mm256_set1_epi32(0x10000))));
    _mm_store_si128(reinterpret_cast<__m128i*>(prepared.one_minus.data() + at),
                    _mm_sub_epi16(_mm_set1_epi16(1), z));
}

// Lane j: the factor of E[6(4g + j) + offset], which is the residue itself,
// for the nine rounds m = 4g + j <= 8; the spare lanes hold 1.
inline __m256i GatherPreparedResidues(const PreparedTable& e, std::size_t offset, std::size_t g) {
    auto at = [&](std::size_t j) -> int {
        const std::size_t m = 4 * g + j;
        return m > 8 ? 1 : static_cast<int>(e.factor[6 * m + offset]);
    };
    return SetLowWords(at(0), at(1), at(2), at(3));
}

// Slots of four inverses: the residue (it is the factor) with (1 - residue)
// mod 2^16 in bits 32..47 of every lane (the residues' upper halves are 0).
inline void StorePreparedInverses(__m256i inverses, PreparedInverses& out, std::size_t at) {
    const __m256i one_minus = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(1), inverses),
                                               _mm256_set1_epi64x(0xFFFF));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.slot.data() + at),
                       _mm256_or_si256(inverses, _mm256_slli_epi64(one_minus, 32)));
}

// PrepareEncryptionTable with the working key in a vector register.
inline void PrepareEncryptionKey(Key key, PreparedTable& prepared) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data()));
    for (std::size_t at = 0; at < 48; at += 8) {
        PrepareGroup(w, prepared, at);
        w = RotateWorkingKey(w);
    }
    PrepareGroup(w, prepared, 48);
}

// As avx2::InvertTable, from and to the prepared forms: the factors are the
// residues, and the inverses are stored as whole vectors.
inline void PrepareInverses(const PreparedTable& encryption, PreparedInverses& inverses) {
    InvertMultipliers([&](std::size_t offset,
                          std::size_t g) { return GatherPreparedResidues(encryption, offset, g); },
                      [&](__m256i values, std::size_t offset, std::size_t g) {
                          StorePreparedInverses(values, inverses, InverseSlot(4 * g, offset == 3));
                      });
}

}  // namespace

// The decryption table's spills (where a target has them).
constexpr common::BurnSite kTableStackBurn = common::burn_sites::kIdeaAvx2DecryptionTable;

namespace {

// The decryption table in frames of its own, so that the encryption table's
// path below sets up no frame for it.
__attribute__((noinline)) void MakeDecryptionTable(Key key, SubkeyTable& table) {
    common::RunThenBurnStack<kTableStackBurn, common::BurnStores::kAvx>([&] {
        // Aligned, so that none of its row stores crosses a cache line,
        // where the loads that read it back could not take their data.
        alignas(16) SubkeyTable encryption;
        common::WipeOnExit wipe_encryption(encryption);
        BuildEncryptionTable(LoadWorkingKey(key), encryption);
        avx2::InvertTable(encryption, table);
    });
}

}  // namespace

// Both tables built in this file, the encryption table from the working key
// in a vector register (idea_sse2_fields.hpp), which leaves nothing on the
// stack: no burn for it, and no call in between (a 32-bit call passes its
// arguments through the stack, a good part of an encryption table's cost).
// The key is read with one load: here it is most often the caller's own key
// (MakeIdeaKey), not a copy just written word by word.
void avx2::MakeTable(Key key, SubkeyTable& table, bool encrypt) {
    if (!encrypt) {
        MakeDecryptionTable(key, table);
        return;
    }
    BuildEncryptionTable(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data())), table);
}

namespace {

// A single block (with InvertMultipliers in a frame of its own) and an
// array: the stack burn takes the compiler's spills of subkeys and data,
// which no named buffer covers.
constexpr common::BurnSite kEncryptBlockStackBurn = common::burn_sites::kIdeaAvx2EncryptBlock;
constexpr common::BurnSite kDecryptBlockStackBurn = common::burn_sites::kIdeaAvx2DecryptBlock;
constexpr common::BurnSite kArrayStackBurn = common::burn_sites::kIdeaAvx2Array;
constexpr common::BurnSite kApplyBlockStackBurn = common::burn_sites::kIdeaAvx2ApplyBlock;
// The prepared table is wiped where the site does not burn; where it does,
// the burn clears it with the rest of the frame.
constexpr bool kWipeApplyBlockTable = common::BurnDepth(kApplyBlockStackBurn) == 0;

void ApplyToBlocks(std::uint8_t* data, std::size_t count, Subkeys table) {
    const std::uint16_t* z = table.data();
    const std::size_t groups = count / kLanes;
    const std::size_t tail = count % kLanes;
    if (count >= kPreparedMinBlocks) {
        PreparedKeys prepared(z);
        TransformGroups(data, groups, prepared);
        common::Wipe(&prepared, sizeof prepared);
    } else {
        TransformGroups(data, groups, BroadcastKeys(z));
    }
    std::uint8_t* rest = data + groups * kGroupBytes;
    if (tail == 1) {
        prepared::ApplyTableToBlocks(rest, tail, table);
    } else if (tail > 1) {
        std::uint8_t buffer[kGroupBytes] = {};
        common::CopyBytes(buffer, rest, tail * kBlockSize);
        TransformGroup(buffer, BroadcastKeys(z));
        common::CopyBytes(rest, buffer, tail * kBlockSize);
        common::Wipe(&buffer, sizeof buffer);
    }
}

}  // namespace

void avx2::ApplyKey(Block block, Key key, bool encrypt) {
    ApplyKeyThenBurn<PrepareEncryptionKey, PrepareInverses, kEncryptBlockStackBurn,
                     kDecryptBlockStackBurn, common::BurnStores::kAvx>(block, key, encrypt);
}

// The prepared block, as the SSE2 backend's (its frames burnt with 32-byte
// stores in the 32-bit build).
void avx2::ApplyTable(Block block, Subkeys table) {
    common::RunThenBurnStack<kApplyBlockStackBurn, common::BurnStores::kAvx>([&] {
#if KALVEX_HAVE_IDEA_SSE2
        ApplyPreparedTable<kWipeApplyBlockTable>(block.data(), 1, table, sse2::PrepareTable);
#else
        ApplyPreparedTable<kWipeApplyBlockTable>(block.data(), 1, table, PrepareTable);
#endif
    });
}

void avx2::ApplyTableToBlocks(std::uint8_t* data, std::size_t count, Subkeys table) {
    common::RunThenBurnStack<kArrayStackBurn, common::BurnStores::kAvx>(
        [&] { ApplyToBlocks(data, count, table); });
}

}  // namespace kalvex::idea

KALVEX_END_ISA
