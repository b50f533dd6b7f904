// SPDX-License-Identifier: MIT
// The AES S-box and its inverse as Boolean circuits (Boyar and Peralta, "A
// depth-16 circuit for the AES S-box", 2011): AND and XOR only, so that run
// on bit planes (bit n of every word one lane) they substitute all lanes at
// once, with no table and no branch.
//
// Both circuits read U0..U7 = bits 7..0 of the input byte and give bits 7..0
// of the output (U0 and S0 the most significant). They share the middle,
// non-linear part (the inversion in GF(2^8), in a tower basis); the forward
// top and bottom linear parts fold in the basis change and the affine map,
// the inverse ones the inverse affine map. NOT is XOR with `ones`, the lanes
// in use, so lanes beyond them stay zero. Gate names follow the paper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "aes/aes_field.hpp"

namespace kalvex::aes::circuits {

// The gate lists, laid out as they are published.
// clang-format off

// Bit planes of eight lanes' bytes: planes[b] holds bit b of every lane.
template <typename W>
using Planes = std::array<W, 8>;

// The shared middle part: its inputs from a top linear part, out M46..M63.
template <typename W>
struct MiddleIn {
    W t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19, t20, t22, t23, t24, t25, t26,
        t27, d;
};

template <typename W>
struct MiddleOut {
    W m46, m47, m48, m49, m50, m51, m52, m53, m54, m55, m56, m57, m58, m59, m60, m61, m62, m63;
};

template <typename W>
constexpr MiddleOut<W> Middle(const MiddleIn<W>& t) {
    const W m1 = t.t13 & t.t6, m2 = t.t23 & t.t8, m3 = t.t14 ^ m1, m4 = t.t19 & t.d;
    const W m5 = m4 ^ m1, m6 = t.t3 & t.t16, m7 = t.t22 & t.t9, m8 = t.t26 ^ m6;
    const W m9 = t.t20 & t.t17, m10 = m9 ^ m6, m11 = t.t1 & t.t15, m12 = t.t4 & t.t27;
    const W m13 = m12 ^ m11, m14 = t.t2 & t.t10, m15 = m14 ^ m11, m16 = m3 ^ m2;
    const W m17 = m5 ^ t.t24, m18 = m8 ^ m7, m19 = m10 ^ m15, m20 = m16 ^ m13;
    const W m21 = m17 ^ m15, m22 = m18 ^ m13, m23 = m19 ^ t.t25, m24 = m22 ^ m23;
    const W m25 = m22 & m20, m26 = m21 ^ m25, m27 = m20 ^ m21, m28 = m23 ^ m25;
    const W m29 = m28 & m27, m30 = m26 & m24, m31 = m20 & m23, m32 = m27 & m31;
    const W m33 = m27 ^ m25, m34 = m21 & m22, m35 = m24 & m34, m36 = m24 ^ m25;
    const W m37 = m21 ^ m29, m38 = m32 ^ m33, m39 = m23 ^ m30, m40 = m35 ^ m36;
    const W m41 = m38 ^ m40, m42 = m37 ^ m39, m43 = m37 ^ m38, m44 = m39 ^ m40;
    const W m45 = m42 ^ m41;
    return {m44 & t.t6,  m40 & t.t8,  m39 & t.d,   m43 & t.t16, m38 & t.t9,
            m37 & t.t17, m42 & t.t15, m45 & t.t27, m41 & t.t10, m44 & t.t13, m40 & t.t23, m39 & t.t19,
            m43 & t.t3,  m38 & t.t22, m37 & t.t20, m42 & t.t1,  m45 & t.t4,  m41 & t.t2};
}

// SubBytes on every lane.
template <typename W>
constexpr Planes<W> SubBytes(const Planes<W>& x, W ones) {
    const W u0 = x[7], u1 = x[6], u2 = x[5], u3 = x[4], u4 = x[3], u5 = x[2], u6 = x[1], u7 = x[0];
    // Top linear part.
    const W t1 = u0 ^ u3, t2 = u0 ^ u5, t3 = u0 ^ u6, t4 = u3 ^ u5, t5 = u4 ^ u6, t6 = t1 ^ t5;
    const W t7 = u1 ^ u2, t8 = u7 ^ t6, t9 = u7 ^ t7, t10 = t6 ^ t7, t11 = u1 ^ u5, t12 = u2 ^ u5;
    const W t13 = t3 ^ t4, t14 = t6 ^ t11, t15 = t5 ^ t11, t16 = t5 ^ t12, t17 = t9 ^ t16;
    const W t18 = u3 ^ u7, t19 = t7 ^ t18, t20 = t1 ^ t19, t21 = u6 ^ u7, t22 = t7 ^ t21;
    const W t23 = t2 ^ t22, t24 = t2 ^ t10, t25 = t20 ^ t17, t26 = t3 ^ t16, t27 = t1 ^ t12;
    const MiddleOut<W> m = Middle<W>({t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19,
                                      t20, t22, t23, t24, t25, t26, t27, u7});
    // Bottom linear part.
    const W l0 = m.m61 ^ m.m62, l1 = m.m50 ^ m.m56, l2 = m.m46 ^ m.m48, l3 = m.m47 ^ m.m55;
    const W l4 = m.m54 ^ m.m58, l5 = m.m49 ^ m.m61, l6 = m.m62 ^ l5, l7 = m.m46 ^ l3;
    const W l8 = m.m51 ^ m.m59, l9 = m.m52 ^ m.m53, l10 = m.m53 ^ l4, l11 = m.m60 ^ l2;
    const W l12 = m.m48 ^ m.m51, l13 = m.m50 ^ l0, l14 = m.m52 ^ m.m61, l15 = m.m55 ^ l1;
    const W l16 = m.m56 ^ l0, l17 = m.m57 ^ l1, l18 = m.m58 ^ l8, l19 = m.m63 ^ l4;
    const W l20 = l0 ^ l1, l21 = l1 ^ l7, l22 = l3 ^ l12, l23 = l18 ^ l2, l24 = l15 ^ l9;
    const W l25 = l6 ^ l10, l26 = l7 ^ l9, l27 = l8 ^ l10, l28 = l11 ^ l14, l29 = l11 ^ l17;
    Planes<W> s;
    s[7] = l6 ^ l24;
    s[6] = l16 ^ l26 ^ ones;
    s[5] = l19 ^ l28 ^ ones;
    s[4] = l6 ^ l21;
    s[3] = l20 ^ l22;
    s[2] = l25 ^ l29;
    s[1] = l13 ^ l27 ^ ones;
    s[0] = l6 ^ l23 ^ ones;
    return s;
}

// InvSubBytes on every lane.
template <typename W>
constexpr Planes<W> InvSubBytes(const Planes<W>& x, W ones) {
    const W u0 = x[7], u1 = x[6], u2 = x[5], u3 = x[4], u4 = x[3], u5 = x[2], u6 = x[1], u7 = x[0];
    // Top linear part.
    const W t23 = u0 ^ u3, t22 = u1 ^ u3 ^ ones, t2 = u0 ^ u1 ^ ones, t1 = u3 ^ u4;
    const W t24 = u4 ^ u7 ^ ones, r5 = u6 ^ u7, t8 = u1 ^ t23 ^ ones, t19 = t22 ^ r5;
    const W t9 = u7 ^ t1 ^ ones, t10 = t2 ^ t24, t13 = t2 ^ r5, t3 = t1 ^ r5;
    const W t25 = u2 ^ t1 ^ ones, r13 = u1 ^ u6, t17 = u2 ^ t19 ^ ones, t20 = t24 ^ r13;
    const W t4 = u4 ^ t8, r17 = u2 ^ u5 ^ ones, r18 = u5 ^ u6 ^ ones, r19 = u2 ^ u4 ^ ones;
    const W y5 = u0 ^ r17, t6 = t22 ^ r17, t16 = r13 ^ r19, t27 = t1 ^ r18;
    const W t15 = t10 ^ t27, t14 = t10 ^ r18, t26 = t3 ^ t16;
    const MiddleOut<W> m = Middle<W>({t1, t2, t3, t4, t6, t8, t9, t10, t13, t14, t15, t16, t17, t19,
                                      t20, t22, t23, t24, t25, t26, t27, y5});
    // Bottom linear part.
    const W p0 = m.m52 ^ m.m61, p1 = m.m58 ^ m.m59, p2 = m.m54 ^ m.m62, p3 = m.m47 ^ m.m50;
    const W p4 = m.m48 ^ m.m56, p5 = m.m46 ^ m.m51, p6 = m.m49 ^ m.m60, p7 = p0 ^ p1;
    const W p8 = m.m50 ^ m.m53, p9 = m.m55 ^ m.m63, p10 = m.m57 ^ p4, p11 = p0 ^ p3;
    const W p12 = m.m46 ^ m.m48, p13 = m.m49 ^ m.m51, p14 = m.m49 ^ m.m62, p15 = m.m54 ^ m.m59;
    const W p16 = m.m57 ^ m.m61, p17 = m.m58 ^ p2, p18 = m.m63 ^ p5, p19 = p2 ^ p3;
    const W p20 = p4 ^ p6, p22 = p2 ^ p7, p23 = p7 ^ p8, p24 = p5 ^ p7, p25 = p6 ^ p10;
    const W p26 = p9 ^ p11, p27 = p10 ^ p18, p28 = p11 ^ p25, p29 = p15 ^ p20;
    Planes<W> s;
    s[7] = p13 ^ p22;
    s[6] = p26 ^ p29;
    s[5] = p17 ^ p28;
    s[4] = p12 ^ p22;
    s[3] = p23 ^ p27;
    s[2] = p19 ^ p24;
    s[1] = p14 ^ p23;
    s[0] = p9 ^ p16;
    return s;
}

// clang-format on

// Both circuits on all 256 bytes, at compile time: SubBytes against its
// definition (aes_field.hpp), InvSubBytes as its inverse.
enum class Box { kForward, kInverse };
template <Box kBox>
constexpr std::uint8_t EvaluateCircuit(std::uint8_t x) {
    Planes<std::uint32_t> p{};
    for (std::size_t b = 0; b < 8; ++b) p[b] = (x >> b) & 1u;
    const Planes<std::uint32_t> s =
        kBox == Box::kInverse ? InvSubBytes<std::uint32_t>(p, 1u) : SubBytes<std::uint32_t>(p, 1u);
    unsigned y = 0;
    for (std::size_t b = 0; b < 8; ++b) y |= (s[b] & 1u) << b;
    return static_cast<std::uint8_t>(y);
}

constexpr bool CircuitsMatchDefinition() {
    for (unsigned x = 0; x < 256; ++x) {
        const auto byte = static_cast<std::uint8_t>(x);
        const std::uint8_t y = EvaluateCircuit<Box::kForward>(byte);
        if (y != field::SubByte(byte) || EvaluateCircuit<Box::kInverse>(y) != byte) return false;
    }
    return true;
}
static_assert(CircuitsMatchDefinition());

}  // namespace kalvex::aes::circuits
