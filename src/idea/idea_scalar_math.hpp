// Short-latency multiplication modulo 65537 for the scalar backend.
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
// MultiplyByIdeaKey, for a subkey z known ahead of the data, moves the zero
// test of z off the data's path: z = 0 is replaced by 65536 itself (x * 65536
// still fits in 32 bits and gives lo = 0, hi = x, so the rule yields 1 - x),
// and only x = 0 needs the correction 1 - z.
//
// Masks come from arithmetic, not from comparisons that a compiler might turn
// into branches: the time does not depend on the words.
#pragma once

#include <cstdint>

// The block's multiplication in x86 assembly where GCC or Clang builds for
// x86 (a build may set KALVEX_IDEA_X86_ASM=0 to try the plain code).
#if !defined(KALVEX_IDEA_X86_ASM)
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define KALVEX_IDEA_X86_ASM 1
#else
#define KALVEX_IDEA_X86_ASM 0
#endif
#endif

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

// x * z modulo 65537 for a subkey z, from the low 16 bits of x; the result is
// in the low 16 bits and the bits above are not cleared. Additions and
// exclusive ors modulo 2^16 can work on such values as they are.
constexpr std::uint32_t MultiplyByIdeaKeyWide(std::uint32_t x, std::uint32_t z) {
    x &= 0xFFFFu;
    const std::uint32_t z_or_65536 = z | (IdeaZeroMask(z) & 0x10000u);
    const std::uint32_t product = x * z_or_65536;
    const std::uint32_t correction = IdeaZeroMask(x) & ((1u - z) & 0xFFFFu);
    return ReduceIdeaProductWide((product & 0xFFFFu) + correction, product >> 16);
}

// x * z modulo 65537 for a subkey z; same result as MultiplyIdeaWords(x, z).
constexpr std::uint32_t MultiplyByIdeaKey(std::uint32_t x, std::uint32_t z) {
    return MultiplyByIdeaKeyWide(x, z) & 0xFFFFu;
}

// ---- The block's multiplication, with subkeys prepared ahead --------------
//
// For the block, each subkey z comes prepared as the factor f = z with 0
// replaced by 65536 and as k = (1 - z) mod 2^16, and the word x entering a
// multiplication is below 2^16. Then x * f < 2^32, P = x * f = hi * 2^16 + lo,
// and for x nonzero lo != hi (65537 does not divide P). With n = (hi - lo) mod
// 2^16 and b = (hi < lo) the product modulo 65537 is
//     (1 - n - b) mod 2^16:
// when hi < lo, n = hi - lo + 2^16 and 1 - n - 1 = lo - hi; when hi > lo,
// 1 - n = lo - hi + 1, the residue lo - hi + 65537 written in 16 bits. For
// x = 0, P = 0, n = b = 0 and the rule yields its leading constant, so putting
// k there in place of 1 gives 0 * z = 1 - z. That constant depends on x alone
// and is chosen beside the multiplication; an addend folded into it comes for
// free. The data's path is product -> shift -> subtract -> subtract with
// borrow: 6 cycles on current x86 cores, against 9 for the forms above.
//
// The exclusive or that forms x (every multiplication of the round takes the
// exclusive or of two words) is part of the operation: on x86 its 16-bit form
// keeps x below 2^16 whatever the other word carries above bit 15, and its
// zero flag is the test x = 0. With GCC or Clang on x86 this is written in
// assembly, so that the 16-bit operations and the flag-driven selection are
// what runs (a compiler neither finds the 16-bit forms nor promises a
// conditional move); elsewhere the same arithmetic in C++.

// ((x ^ mix) * z + addend) mod 2^16 for x < 2^16, with f and k prepared from z
// as above; the result is below 2^16. `mix` and `addend` may carry bits above
// 15, which are ignored.
inline std::uint32_t MultiplyPreparedXorAdd(std::uint32_t x, std::uint32_t mix, std::uint32_t f,
                                            std::uint16_t k, std::uint32_t addend) {
#if KALVEX_IDEA_X86_ASM
    std::uint32_t hi, r;
    __asm__(
        "xorw %w[m], %w[x]\n\t"
        "movl $1, %[r]\n\t"
        "cmovzw %[k], %w[r]\n\t"
        "addw %w[a], %w[r]\n\t"
        "imull %[f], %[x]\n\t"
        "movl %[x], %[h]\n\t"
        "shrl $16, %[h]\n\t"
        "subw %w[x], %w[h]\n\t"
        "sbbw %w[h], %w[r]\n\t"
        : [r] "=&r"(r), [h] "=&r"(hi), [x] "+r"(x)
        : [m] "r"(mix), [f] "rm"(f), [k] "rm"(k), [a] "r"(addend)
        : "cc");
    return r;
#else
    x = (x ^ mix) & 0xFFFFu;
    const std::uint32_t product = x * f;
    const std::uint32_t lo = product & 0xFFFFu;
    const std::uint32_t hi = product >> 16;
    const std::uint32_t lead = (IdeaZeroMask(x) & (k ^ 1u)) ^ 1u;
    return (lead + addend - hi + lo - static_cast<std::uint32_t>(hi < lo)) & 0xFFFFu;
#endif
}

// ((x ^ mix) * z) mod 2^16, as above without an addend.
inline std::uint32_t MultiplyPreparedXor(std::uint32_t x, std::uint32_t mix, std::uint32_t f,
                                         std::uint16_t k) {
#if KALVEX_IDEA_X86_ASM
    std::uint32_t hi, r;
    __asm__(
        "xorw %w[m], %w[x]\n\t"
        "movl $1, %[r]\n\t"
        "cmovzw %[k], %w[r]\n\t"
        "imull %[f], %[x]\n\t"
        "movl %[x], %[h]\n\t"
        "shrl $16, %[h]\n\t"
        "subw %w[x], %w[h]\n\t"
        "sbbw %w[h], %w[r]\n\t"
        : [r] "=&r"(r), [h] "=&r"(hi), [x] "+r"(x)
        : [m] "r"(mix), [f] "rm"(f), [k] "rm"(k)
        : "cc");
    return r;
#else
    return MultiplyPreparedXorAdd(x, mix, f, k, 0);
#endif
}

// (x * z) mod 2^16, for a word x < 2^16 that needs no exclusive or.
inline std::uint32_t MultiplyPrepared(std::uint32_t x, std::uint32_t f, std::uint16_t k) {
#if KALVEX_IDEA_X86_ASM
    std::uint32_t hi, r;
    __asm__(
        "movl $1, %[r]\n\t"
        "testl %[x], %[x]\n\t"
        "cmovzw %[k], %w[r]\n\t"
        "imull %[f], %[x]\n\t"
        "movl %[x], %[h]\n\t"
        "shrl $16, %[h]\n\t"
        "subw %w[x], %w[h]\n\t"
        "sbbw %w[h], %w[r]\n\t"
        : [r] "=&r"(r), [h] "=&r"(hi), [x] "+r"(x)
        : [f] "rm"(f), [k] "rm"(k)
        : "cc");
    return r;
#else
    return MultiplyPreparedXorAdd(x, 0, f, k, 0);
#endif
}

}  // namespace kalvex::idea
