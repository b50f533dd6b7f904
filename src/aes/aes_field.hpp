// SPDX-License-Identifier: MIT
// Arithmetic of the AES field GF(2^8) = GF(2)[x]/(x^8 + x^4 + x^3 + x + 1)
// and the S-box defined by it, for tables and checks made at compile time.
// Nothing here runs on secrets: the loops and branches are over constants.
#pragma once

#include <cstdint>

namespace kalvex::aes::field {

// a times b: the sum of a x^n over the set bits n of b, each doubling
// reduced by x^8 = x^4 + x^3 + x + 1 (0x1b).
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    for (int n = 0; n < 8; ++n) {
        if (b & 1) r ^= a;
        b >>= 1;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    }
    return r;
}

// The multiplicative inverse, 0 for 0 (as the S-box takes it): x^254, since
// x^255 = 1 for every x other than 0.
constexpr std::uint8_t Inverse(std::uint8_t x) {
    std::uint8_t power = x, result = 1;
    for (int n = 1; n < 8; ++n) {
        power = Multiply(power, power);  // x^(2^n)
        result = Multiply(result, power);
    }
    return result;
}

constexpr std::uint8_t Rotl8(std::uint8_t v, int n) {
    return static_cast<std::uint8_t>(v << n | v >> (8 - n));
}

// The S-box's linear part L (bit i of L(v) is bits i, i+4, i+5, i+6, i+7
// of v) and its inverse.
constexpr std::uint8_t AffineLinear(std::uint8_t v) {
    return static_cast<std::uint8_t>(v ^ Rotl8(v, 1) ^ Rotl8(v, 2) ^ Rotl8(v, 3) ^ Rotl8(v, 4));
}
constexpr std::uint8_t AffineLinearInverse(std::uint8_t v) {
    return static_cast<std::uint8_t>(Rotl8(v, 1) ^ Rotl8(v, 3) ^ Rotl8(v, 6));
}

// SubBytes of one byte, by its definition.
constexpr std::uint8_t SubByte(std::uint8_t x) {
    return static_cast<std::uint8_t>(AffineLinear(Inverse(x)) ^ 0x63);
}

static_assert(Multiply(0x57, 0x83) == 0xc1);  // the worked product of FIPS 197
static_assert(AffineLinearInverse(AffineLinear(0xa5)) == 0xa5);

}  // namespace kalvex::aes::field
