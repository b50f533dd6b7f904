// SPDX-License-Identifier: MIT
// The single-block transform over a prepared table (PreparedTable), shared
// by the prepared and the AVX2 files.
//
// Everything here has internal linkage: each file that includes it keeps its
// own copy, compiled with that file's instruction set, so that no copy built
// with -mavx2 can stand in for the baseline one at link time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "idea/idea_multiply.hpp"
#include "idea/idea_prepared.hpp"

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
namespace {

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
// borrow, shorter than MultiplyIdeaWords', whose zero correction and masks
// sit on it.
//
// The exclusive or that forms x (every multiplication of the round takes the
// exclusive or of two words) is part of the operation: on x86 its 16-bit form
// keeps x below 2^16 whatever the other word carries above bit 15, and its
// zero flag is the test x = 0. With GCC or Clang on x86 this is written in
// assembly, so that the 16-bit operations and the flag-driven selection are
// what runs (a compiler neither finds the 16-bit forms nor promises a
// conditional move); elsewhere the same arithmetic in C++.

#if KALVEX_IDEA_X86_ASM
// The part every form shares, after the form has put its leading constant in
// r (1, or k where x = 0, plus any addend) and x in its register: the product
// x * f, its high half minus its low half in 16 bits, and that difference and
// its borrow taken from r. Written once; the forms below differ only in how
// they form x and r.
#define KALVEX_IDEA_PRODUCT_MINUS_HIGH \
    "imull %[f], %[x]\n\t"             \
    "movl %[x], %[h]\n\t"              \
    "shrl $16, %[h]\n\t"               \
    "subw %w[x], %w[h]\n\t"            \
    "sbbw %w[h], %w[r]\n\t"

// The same for the forms without an addend, which come with the zero flag set
// by x alone (the exclusive or that forms x, or a test of x): r = 1, or k
// where x = 0 (a move leaves the flags as they are), then the product.
#define KALVEX_IDEA_LEAD_THEN_PRODUCT \
    "movl $1, %[r]\n\t"               \
    "cmovzw %[k], %w[r]\n\t" KALVEX_IDEA_PRODUCT_MINUS_HIGH
#endif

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
        "addw %w[a], %w[r]\n\t" KALVEX_IDEA_PRODUCT_MINUS_HIGH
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
    __asm__("xorw %w[m], %w[x]\n\t" KALVEX_IDEA_LEAD_THEN_PRODUCT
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
    __asm__("testl %[x], %[x]\n\t" KALVEX_IDEA_LEAD_THEN_PRODUCT
            : [r] "=&r"(r), [h] "=&r"(hi), [x] "+r"(x)
            : [f] "rm"(f), [k] "rm"(k)
            : "cc");
    return r;
#else
    return MultiplyPreparedXorAdd(x, 0, f, k, 0);
#endif
}

// Where the block finds subkey j of round r (r = 8: the output
// transformation), for a prepared table.
class TableKeys {
  public:
    explicit TableKeys(const PreparedTable& key) : key_(key) {}
    std::uint32_t Factor(std::size_t r, std::size_t j) const { return key_.factor[6 * r + j]; }
    std::uint16_t OneMinus(std::size_t r, std::size_t j) const { return key_.one_minus[6 * r + j]; }
    std::uint32_t Add(std::uint32_t x, std::size_t r, std::size_t j) const {
        return x + key_.factor[6 * r + j];
    }

  private:
    const PreparedTable& key_;
};

// The decryption table read off the encryption table E and the inverses,
// as DecryptionSource (idea_prepared.hpp) says: the inverses and E's mixing
// multipliers as factors, E's additive subkeys subtracted.
class DecryptionKeys {
  public:
    DecryptionKeys(const PreparedTable& e, const PreparedInverses& inverses)
        : e_(e), inverses_(inverses) {}
    std::uint32_t Factor(std::size_t r, std::size_t j) const {
        const DecryptionSubkeySource s = DecryptionSource(r, j);
        if (s.how == FromEncryption::kInverse)
            return inverses_.slot[InverseSlotOf(s.position)].factor;
        return e_.factor[s.position];
    }
    std::uint16_t OneMinus(std::size_t r, std::size_t j) const {
        const DecryptionSubkeySource s = DecryptionSource(r, j);
        if (s.how == FromEncryption::kInverse) {
            return inverses_.slot[InverseSlotOf(s.position)].one_minus;
        }
        return e_.one_minus[s.position];
    }
    // Only for the negated subkeys.
    std::uint32_t Add(std::uint32_t x, std::size_t r, std::size_t j) const {
        return x - e_.factor[DecryptionSource(r, j).position];
    }

  private:
    const PreparedTable& e_;
    const PreparedInverses& inverses_;
};

// Block words enter every multiplication below 2^16 (the multiplications
// yield such words and take the exclusive or that forms their input in 16
// bits); the sums that carry into bit 16 are only ever read in their low 16
// bits. The exclusive ors with t and s that end a round are left to the next
// round's first multiplications, and the addition (x2 ^ x4) + s is folded
// into the multiplication that yields s, so the chain of a round is multiply,
// xor, multiply, multiply. Unrolled, so that every subkey's place is a
// constant and the words change registers, not places, between rounds.
// Inlined into every caller, also where a file has several (the compiler
// then keeps one copy out of line, and a single block under a key pays for
// the call and for its table passed through memory).
template <class Keys>
inline __attribute__((always_inline)) void ApplyPrepared(std::uint8_t* block, const Keys& keys) {
    auto word = [&](std::size_t i) -> std::uint32_t {
        return static_cast<std::uint32_t>((block[2 * i] << 8) | block[2 * i + 1]);
    };
    std::uint32_t x1 = word(0), x2 = word(1), x3 = word(2), x4 = word(3);
    std::uint32_t t = 0, s = 0;  // still to be xored into x1 and x4
#pragma GCC unroll 8
    for (std::size_t r = 0; r < 8; ++r) {
        if (r == 0) {  // nothing to xor in yet
            x1 = MultiplyPrepared(x1, keys.Factor(r, 0), keys.OneMinus(r, 0));
            x4 = MultiplyPrepared(x4, keys.Factor(r, 3), keys.OneMinus(r, 3));
        } else {
            x1 = MultiplyPreparedXor(x1, t, keys.Factor(r, 0), keys.OneMinus(r, 0));
            x4 = MultiplyPreparedXor(x4, s, keys.Factor(r, 3), keys.OneMinus(r, 3));
        }
        x2 = keys.Add(x2, r, 1);
        x3 = keys.Add(x3, r, 2);
        const std::uint32_t w = x2 ^ x4;
        const std::uint32_t u =
            MultiplyPreparedXorAdd(x1, x3, keys.Factor(r, 4), keys.OneMinus(r, 4), w);  // s + w
        t = MultiplyPrepared(u, keys.Factor(r, 5), keys.OneMinus(r, 5));
        s = u - w + t;
        const std::uint32_t new_x2 = x3 ^ t;
        x3 = x2 ^ s;
        x2 = new_x2;
    }
    const std::uint64_t y1 = MultiplyPreparedXor(x1, t, keys.Factor(8, 0), keys.OneMinus(8, 0));
    const std::uint64_t y2 = keys.Add(x3, 8, 1) & 0xFFFFu;
    const std::uint64_t y3 = keys.Add(x2, 8, 2) & 0xFFFFu;
    const std::uint64_t y4 = MultiplyPreparedXor(x4, s, keys.Factor(8, 3), keys.OneMinus(8, 3));
    // The four big-endian words as one 64-bit store: a call leaves fewer
    // stores waiting behind its chain of multiplications.
    std::uint64_t out = (y1 << 48) | (y2 << 32) | (y3 << 16) | y4;
    if constexpr (std::endian::native == std::endian::little) {
        out = ((out & 0x00FF00FF00FF00FFull) << 8) | ((out >> 8) & 0x00FF00FF00FF00FFull);
        out = ((out & 0x0000FFFF0000FFFFull) << 16) | ((out >> 16) & 0x0000FFFF0000FFFFull);
        out = (out << 32) | (out >> 32);
    }
    std::memcpy(block, &out, sizeof out);
}

// Blocks under a table (a backend's block and blocks), the table brought
// into the prepared form by `prepare_table`, then wiped, unless kWipeTable
// is false: for a caller whose stack burn clears this frame, table included.
template <bool kWipeTable = true, typename PrepareTable>
inline void ApplyPreparedTable(std::uint8_t* data, std::size_t count, Subkeys table,
                               PrepareTable prepare_table) {
    PreparedTable prepared;
    prepare_table(table, prepared);
    for (std::size_t b = 0; b < count; ++b) ApplyPrepared(data + 8 * b, TableKeys(prepared));
    if constexpr (kWipeTable) common::Wipe(&prepared, sizeof prepared);
}

// One block under a key, as the backends' apply_key: the prepared
// encryption table built straight from the key and, to decrypt, the
// prepared inverses read beside it. Both lie in this call's frame, which
// every caller burns when the call returns (common::RunThenBurnStack): the
// burn wipes them with the compiler's spills.
template <typename PrepareKey, typename PrepareInverses>
inline void ApplyKeyPrepared(Block block, Key key, bool encrypt, PrepareKey prepare_key,
                             PrepareInverses prepare_inverses) {
    PreparedTable prepared;
    prepare_key(key, prepared);
    if (encrypt) {
        ApplyPrepared(block.data(), TableKeys(prepared));
    } else {
        PreparedInverses inverses;
        prepare_inverses(prepared, inverses);
        ApplyPrepared(block.data(), DecryptionKeys(prepared, inverses));
    }
}

// ApplyKeyPrepared with kPrepareKey and kPrepareInverses in frames of its
// own, then the stack they used burnt: as the site kEncryptBurn after an
// encryption, as kDecryptBurn after a decryption, whose inversions reach
// deeper. The two functions are template arguments, so that the frames call
// them directly (or inline them) rather than through pointers passed in.
template <auto kPrepareKey, auto kPrepareInverses, common::BurnSite kEncryptBurn,
          common::BurnSite kDecryptBurn,
          common::BurnStores kStores = common::BurnStores::kFileDefault>
inline void ApplyKeyThenBurn(Block block, Key key, bool encrypt) {
    common::RunThenBurnStack<kEncryptBurn, kDecryptBurn, kStores>(
        !encrypt, [&] { ApplyKeyPrepared(block, key, encrypt, kPrepareKey, kPrepareInverses); });
}

}  // namespace
}  // namespace kalvex::idea
