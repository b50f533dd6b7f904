// SPDX-License-Identifier: MIT
// IDEA over many blocks with WebAssembly SIMD (128-bit): 8 blocks at once,
// one block per 16-bit lane; the AVX2 backend's rounds at half its width.
//
// Representation. Eight blocks (64 bytes) are loaded as four vectors of two
// blocks each and rearranged so that vector X1 holds word 1 of all eight
// blocks, X2 word 2, and so on. Two steps of constant shuffles do it: one
// byte shuffle of each pair of vectors exchanges the bytes of every word (the
// block's words are big-endian) and collects words 1 and 2 of four blocks in
// one vector and words 3 and 4 in the other; one 64-bit shuffle of the two
// halves then joins the same word of blocks 0..3 and 4..7. The way out is the
// same two steps reversed.
//
// Multiplication modulo 65537 in every lane (0 standing for 65536). The
// instruction set has the low 16 bits of a 16 x 16-bit product
// (i16x8.mul) but no high half; the high half comes from the exact 32-bit
// products of the low and the high four lanes (u32x4.extmul_low/high_u16x8),
// shifted down by 16 and packed back into eight lanes (u16x8.narrow_i32x4,
// which saturates nothing here: every value is below 2^16). With lo and hi,
// the result for nonzero factors is lo - hi + (lo < hi) modulo 2^16 (2^16 =
// -1 modulo 65537; see idea_multiply.hpp), the borrow (lo < hi) being
// min(saturating hi - lo, 1). When x or the subkey z is 0 the product is 0
// and the result must be 1 - x - z; that correction is computed beside the
// multiplication, masked to the zero lanes, and added to lo, where it passes
// through the reduction unchanged (hi = 0, no borrow). Everything is
// lane-wise arithmetic and masks: no branch, no table.
//
// Subkeys. Each multiplier is splatted into the lanes with its zero mask and
// 1 - z when it is used; a tail of fewer than eight blocks goes through a
// zero-padded 64-byte buffer, wiped afterwards, or through the prepared code
// when it is a single block. Tables and single blocks are the prepared
// backend's.
//
// Secrets. WebAssembly keeps vector values in the engine's registers and its
// own stack, which the module's memory does not contain; what this file puts
// in that memory (the tail buffer) it wipes.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "idea/idea_backends.hpp"

namespace kalvex::idea {
namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kGroupBytes = kLanes * kBlockSize;

struct LaneMultiplier {
    v128_t value;
    v128_t zero_mask;  // all ones where z = 0
    v128_t one_minus;  // 1 - z
};

inline LaneMultiplier SplatMultiplier(std::uint16_t z) {
    const v128_t value = wasm_i16x8_splat(static_cast<std::int16_t>(z));
    return {value, wasm_i16x8_eq(value, wasm_i16x8_const_splat(0)),
            wasm_i16x8_sub(wasm_i16x8_const_splat(1), value)};
}

// Subkeys splatted when they are used. Multiplicative subkeys: positions 6r,
// 6r + 3, 6r + 4, 6r + 5 of the rounds, then 48 and 51; additive ones: 6r + 1,
// 6r + 2, then 49 and 50.
class SplatKeys {
  public:
    explicit SplatKeys(const std::uint16_t* z) : z_(z) {}
    LaneMultiplier Multiplier(std::size_t r, std::size_t j) const {
        return SplatMultiplier(z_[6 * r + j]);
    }
    v128_t Addend(std::size_t r, std::size_t j) const {
        return wasm_i16x8_splat(static_cast<std::int16_t>(z_[6 * r + j]));
    }

  private:
    const std::uint16_t* z_;
};

// The high halves of the 32-bit products of the lanes of x and y.
inline v128_t MultiplyHigh(v128_t x, v128_t y) {
    const v128_t low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(x, y), 16);
    const v128_t high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(x, y), 16);
    return wasm_u16x8_narrow_i32x4(low, high);
}

// `v` unchanged, but unknown to the optimiser from here on. Knowing a
// constant of ones, the compiler turns min(d, 1) into (d != 0) & 1, and
// knowing a comparison's mask, it turns mask & v into a bit select; engines
// lower both to three or four instructions where the plain operation is one.
inline v128_t Hidden(v128_t v) {
    __asm__("" : "+r"(v));
    return v;
}

inline v128_t Multiply(v128_t x, const LaneMultiplier& z, v128_t one) {
    const v128_t lo = wasm_i16x8_mul(x, z.value);
    const v128_t hi = MultiplyHigh(x, z.value);
    const v128_t zero_lanes =
        Hidden(wasm_v128_or(wasm_i16x8_eq(x, wasm_i16x8_const_splat(0)), z.zero_mask));
    const v128_t correction = wasm_v128_and(zero_lanes, wasm_i16x8_sub(z.one_minus, x));
    const v128_t low = wasm_i16x8_add(lo, correction);
    const v128_t borrow = wasm_u16x8_min(wasm_u16x8_sub_sat(hi, low), one);
    return wasm_i16x8_add(wasm_i16x8_sub(low, hi), borrow);
}

// Vectors p and q hold blocks 4g .. 4g + 3 (two each, big-endian words).
// The first result holds words 1 and 2 of those blocks, the second words 3
// and 4, as little-endian lanes: (b0.w1 b1.w1 b2.w1 b3.w1 b0.w2 .. b3.w2).
inline v128_t GatherFirstWords(v128_t p, v128_t q) {
    return wasm_i8x16_shuffle(p, q, 1, 0, 9, 8, 17, 16, 25, 24, 3, 2, 11, 10, 19, 18, 27, 26);
}
inline v128_t GatherLastWords(v128_t p, v128_t q) {
    return wasm_i8x16_shuffle(p, q, 5, 4, 13, 12, 21, 20, 29, 28, 7, 6, 15, 14, 23, 22, 31, 30);
}
// The inverse: from the first-words and last-words vectors of four blocks,
// blocks 0 and 1 (big-endian words) and blocks 2 and 3.
inline v128_t ScatterFirstBlocks(v128_t first, v128_t last) {
    return wasm_i8x16_shuffle(first, last, 1, 0, 9, 8, 17, 16, 25, 24, 3, 2, 11, 10, 19, 18, 27,
                              26);
}
inline v128_t ScatterLastBlocks(v128_t first, v128_t last) {
    return wasm_i8x16_shuffle(first, last, 5, 4, 13, 12, 21, 20, 29, 28, 7, 6, 15, 14, 23, 22, 31,
                              30);
}

// kWays groups of eight blocks at `data`, in place, side by side: a group's
// rounds are one chain of dependent multiplications (three deep a round),
// and the chains of several groups interleaved keep the vector units busy
// where one alone leaves them waiting.
template <std::size_t kWays, class Keys>
inline void TransformGroups(std::uint8_t* data, const Keys& keys) {
    const v128_t one = Hidden(wasm_i16x8_const_splat(1));
    v128_t x1[kWays], x2[kWays], x3[kWays], x4[kWays];
#pragma clang loop unroll(full)
    for (std::size_t w = 0; w < kWays; ++w) {
        std::uint8_t* at = data + w * kGroupBytes;
        const v128_t v0 = wasm_v128_load(at);
        const v128_t v1 = wasm_v128_load(at + 16);
        const v128_t v2 = wasm_v128_load(at + 32);
        const v128_t v3 = wasm_v128_load(at + 48);
        const v128_t a = GatherFirstWords(v0, v1), b = GatherLastWords(v0, v1);
        const v128_t c = GatherFirstWords(v2, v3), d = GatherLastWords(v2, v3);
        x1[w] = wasm_i64x2_shuffle(a, c, 0, 2);
        x2[w] = wasm_i64x2_shuffle(a, c, 1, 3);
        x3[w] = wasm_i64x2_shuffle(b, d, 0, 2);
        x4[w] = wasm_i64x2_shuffle(b, d, 1, 3);
    }
    for (std::size_t r = 0; r < 8; ++r) {
        const LaneMultiplier z0 = keys.Multiplier(r, 0), z3 = keys.Multiplier(r, 3);
        const LaneMultiplier z4 = keys.Multiplier(r, 4), z5 = keys.Multiplier(r, 5);
        const v128_t z1 = keys.Addend(r, 1), z2 = keys.Addend(r, 2);
#pragma clang loop unroll(full)
        for (std::size_t w = 0; w < kWays; ++w) {
            // The key layer.
            const v128_t a = Multiply(x1[w], z0, one);
            const v128_t d = Multiply(x4[w], z3, one);
            const v128_t b = wasm_i16x8_add(x2[w], z1);
            const v128_t c = wasm_i16x8_add(x3[w], z2);
            // The mixing: e = (a ^ c) * z4, t = ((b ^ d) + e) * z5, u = e + t.
            const v128_t e = Multiply(wasm_v128_xor(a, c), z4, one);
            const v128_t t = Multiply(wasm_i16x8_add(wasm_v128_xor(b, d), e), z5, one);
            const v128_t u = wasm_i16x8_add(e, t);
            // The outputs, the middle two exchanged.
            x1[w] = wasm_v128_xor(a, t);
            x2[w] = wasm_v128_xor(c, t);
            x3[w] = wasm_v128_xor(b, u);
            x4[w] = wasm_v128_xor(d, u);
        }
    }
    const LaneMultiplier z0 = keys.Multiplier(8, 0), z3 = keys.Multiplier(8, 3);
    const v128_t z1 = keys.Addend(8, 1), z2 = keys.Addend(8, 2);
#pragma clang loop unroll(full)
    for (std::size_t w = 0; w < kWays; ++w) {
        const v128_t y1 = Multiply(x1[w], z0, one);
        const v128_t y2 = wasm_i16x8_add(x3[w], z1);
        const v128_t y3 = wasm_i16x8_add(x2[w], z2);
        const v128_t y4 = Multiply(x4[w], z3, one);
        const v128_t a = wasm_i64x2_shuffle(y1, y2, 0, 2), c = wasm_i64x2_shuffle(y1, y2, 1, 3);
        const v128_t b = wasm_i64x2_shuffle(y3, y4, 0, 2), d = wasm_i64x2_shuffle(y3, y4, 1, 3);
        std::uint8_t* at = data + w * kGroupBytes;
        wasm_v128_store(at, ScatterFirstBlocks(a, b));
        wasm_v128_store(at + 16, ScatterLastBlocks(a, b));
        wasm_v128_store(at + 32, ScatterFirstBlocks(c, d));
        wasm_v128_store(at + 48, ScatterLastBlocks(c, d));
    }
}

// Two groups at once: in Node, one alone ran at three quarters of the speed
// and four (more vectors than the engine's sixteen registers) at nine tenths.
constexpr std::size_t kWaysAtOnce = 2;

}  // namespace

void simd128::ApplyTableToBlocks(std::uint8_t* data, std::size_t count, Subkeys table) {
    const SplatKeys keys(table.data());
    const std::size_t groups = count / kLanes;
    const std::size_t tail = count % kLanes;
    std::size_t g = 0;
    for (; g + kWaysAtOnce <= groups; g += kWaysAtOnce) {
        TransformGroups<kWaysAtOnce>(data + g * kGroupBytes, keys);
    }
    for (; g < groups; ++g) TransformGroups<1>(data + g * kGroupBytes, keys);
    // The last blocks: several go through a zero-padded group, wiped
    // afterwards; a single one is quicker through the prepared code.
    std::uint8_t* const rest = data + groups * kGroupBytes;
    const std::size_t rest_bytes = tail * kBlockSize;
    if (tail > 1) {
        std::uint8_t padded[kGroupBytes] = {};
        common::CopyBytes(padded, rest, rest_bytes);
        TransformGroups<1>(padded, keys);
        common::CopyBytes(rest, padded, rest_bytes);
        common::Wipe(&padded, sizeof padded);
    } else if (tail == 1) {
        prepared::ApplyTableToBlocks(rest, 1, table);
    }
}

}  // namespace kalvex::idea
