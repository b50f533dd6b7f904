// SPDX-License-Identifier: MIT
// Multiplication modulo 65537 of two variable words, for the prepared
// backend's batched inversion (the block's multiplication, with a subkey
// prepared ahead, is in idea_prepared_block.hpp).
//
// Words stand for their value, 0 for 65536 (= -1 mod 65537). For a, b both
// nonzero the 32-bit product P = hi * 2^16 + lo is congruent to lo - hi
// (2^16 = -1), and lo = hi cannot happen (65537 is prime and does not divide
// P); when lo < hi the residue is lo - hi + 65537, which is lo - hi + 1 modulo
// 2^16. So the result is lo - hi + (lo < hi), one subtraction and its borrow.
//
// The zero cases need no branch. If a or b is 0 the product is 0 (lo = hi =
// 0) and the rule above gives 0, while the true result is 1 - a - b (0 stands
// for -1: 0 * b = -b = 1 - b modulo 65537 written in 16 bits, and 0 * 0 = 1).
// That correction is computed from the inputs beside the multiplication and
// added to lo, where it is the whole result in the zero case and 0 otherwise;
// it does not lengthen the chain product -> subtract -> borrow.
//
// Masks come from arithmetic, not from comparisons that a compiler might turn
// into branches: the time does not depend on the words.
#pragma once

#include <cstdint>

namespace kalvex::idea {

// All ones when `value` is 0, else 0 (value < 2^31).
constexpr std::uint32_t IdeaZeroMask(std::uint32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value - 1) >> 31);
}

// lo - hi + (lo < hi): the result in the low 16 bits. The bits above are
// left as the subtraction leaves them (all ones after a borrow); masking them
// belongs to whoever needs them clear, which keeps this chain at product ->
// add correction -> subtract -> add borrow.
constexpr std::uint32_t ReduceIdeaProductWide(std::uint32_t lo, std::uint32_t hi) {
    return lo - hi + static_cast<std::uint32_t>(lo < hi);
}

// a * b modulo 65537 (words 0..65535, 0 standing for 65536).
constexpr std::uint32_t MultiplyIdeaWords(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t product = a * b;
    const std::uint32_t correction = (IdeaZeroMask(a) | IdeaZeroMask(b)) & ((1u - a - b) & 0xFFFFu);
    return ReduceIdeaProductWide((product & 0xFFFFu) + correction, product >> 16) & 0xFFFFu;
}

}  // namespace kalvex::idea
