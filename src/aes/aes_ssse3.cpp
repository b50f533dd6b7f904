// SPDX-License-Identifier: MIT
// AES-128 with SSSE3 vector permutes: no memory access depends on a secret.
//
// PSHUFB looks up all 16 bytes of a register at once in a 16-entry table held
// in another register; the table is a constant and the index never leaves the
// register file, so a look-up costs the same whatever its index.
//
// The representation. The AES field F = GF(2)[x]/(x^8+x^4+x^3+x+1) is
// isomorphic to the tower T = GF(16)[y]/(y^2 + y + lambda), GF(16) =
// GF(2)[z]/(z^4+z+1), for any lambda of absolute trace 1 (that makes the
// quadratic irreducible). phi maps a byte sum b_n x^n to sum b_n beta^n,
// beta a root of the AES polynomial in T. We store an element h*y + l as
// the byte (i << 4) | k with i = h/a, k = l, where a = 1/lambda: the map psi
// from AES bytes to these bytes is GF(2)-linear, so psi(v) is the XOR of a
// look-up of v's low nibble and one of its high nibble.
//
// Inversion. With h = a*i, l = k the norm of X = h*y + l is
//   N = l^2 + h*l + lambda*h^2 = k^2 + a*i*k + a*i^2,
// and X^-1 = (h*y + (h + l)) / N. Only one-input functions are available, so
// the inverse is reached through sums of reciprocals (j = i + k):
//   t1 = 1/i + a/k = (k + a*i)/(i*k),  io = 1/t1 + j = N/(k + a*i),
//   t2 = 1/j + a/k = (k + a*j)/(j*k),  jo = 1/t2 + i = N/(k + a*j),
// so 1/io = (h + l)/N is the low coordinate of X^-1 and
// 1/jo = (1 + a)(h + l)/N + a*h/N mixes both linearly. An output table
// indexed by io and one indexed by jo, XORed, give any GF(2)-linear function
// of X^-1 (the S-box's linear part, times {02}, InvMixColumns' factors, ...).
// (A second chain through 1/i + 1/k instead of t2 is one operation shorter
// but takes one look-up more; on the machines measured the look-ups bound
// the time, so t2 it is.)
// 1/0 is held as 0x80: PSHUFB turns an index with bit 7 set into 0, which is
// the reciprocal of "infinity". Going through the cases (X = 0, i = 0, k = 0,
// j = 0, k + a*i = 0, k + a*j = 0) the same formulas stay right, and X = 0
// gives zero from both output tables, the inverse 0 the S-box asks for.
//
// The cipher runs in psi's basis from the first key addition to the last
// round: the output tables give psi(L(X^-1)) and psi(2 L(X^-1)) (L the
// S-box's linear part) and MixColumns is a XOR of rotated copies of those;
// the S-box constant 0x63 passes through MixColumns unchanged and is added
// with the round key. The key schedule runs in the same basis, its SubWord
// using the same tables. Decryption holds its state in psi(L^-1(v)), so the
// inverse S-box's input transform is free, and its output tables give the
// four InvMixColumns multiples of the inverse. Every table is computed from
// the field definitions at compile time.
//
// Decryption's inversion. Decryption is one chain from the key to the block
// (its rounds wait for round key 10), so its inversion starts from i and k
// alone, with nothing made from them first; its second chain is
//   t3 = a/i + a/k = a j/(i k),  jo = 1/t3 + i + k/a = N/(a j),
// so 1/io = (h + l)/N, 1/jo = (h + a l)/N, and X^-1 has low coordinate 1/io
// and high coordinate (a/(1+a))/io + (1/(1+a))/jo. Every first look-up (1/i,
// a/k, a/i, k/a) reads i or k, and the sums that can vanish (j = 0, k + a i
// = 0) become "infinity" and a zero output as above. It takes one look-up
// more than encryption's, whose nibble split gives j one step after i anyway.
#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "aes/aes_backends.hpp"
#include "aes/aes_field.hpp"
#include "common/isa_scope.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"

// Everything below is compiled for SSSE3; what the file includes stays
// baseline code (common/isa_scope.hpp).
KALVEX_BEGIN_SSSE3

namespace kalvex::aes::ssse3 {
namespace {

using field::AffineLinear;
using field::AffineLinearInverse;
using field::Multiply;

// ---- field arithmetic, compile time only --------------------------------

constexpr std::uint8_t Mul16(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    for (int n = 0; n < 4; ++n) {
        if (b & 1) r ^= a;
        b >>= 1;
        a = static_cast<std::uint8_t>(a << 1);
        if (a & 0x10) a ^= 0x13;  // z^4 = z + 1
    }
    return r;
}

constexpr std::uint8_t Inv16(std::uint8_t a) {
    for (std::uint8_t b = 1; b < 16; ++b) {
        if (Mul16(a, b) == 1) return b;
    }
    return 0;
}

constexpr std::uint8_t Trace16(std::uint8_t x) {
    const std::uint8_t x2 = Mul16(x, x), x4 = Mul16(x2, x2), x8 = Mul16(x4, x4);
    return static_cast<std::uint8_t>(x ^ x2 ^ x4 ^ x8);  // 0 or 1
}

// a: not 0 or 1 (the inversion divides by 1 + a), 1/a of trace 1.
constexpr std::uint8_t ChooseA() {
    for (std::uint8_t a = 2; a < 16; ++a) {
        if (Trace16(Inv16(a)) == 1) return a;
    }
    return 0;
}
constexpr std::uint8_t kA = ChooseA();
constexpr std::uint8_t kLambda = Inv16(kA);
static_assert(kA > 1);

struct Tower {
    std::uint8_t h, l;
};

constexpr Tower MulTower(Tower p, Tower q) {
    const std::uint8_t hh = Mul16(p.h, q.h);
    return {static_cast<std::uint8_t>(hh ^ Mul16(p.h, q.l) ^ Mul16(p.l, q.h)),
            static_cast<std::uint8_t>(Mul16(p.l, q.l) ^ Mul16(kLambda, hh))};
}

constexpr bool IsRoot(Tower beta) {
    // beta^8 + beta^4 + beta^3 + beta + 1
    Tower power{0, 1};
    Tower sum{0, 0};
    for (int n = 0; n <= 8; ++n) {
        if (n == 0 || n == 1 || n == 3 || n == 4 || n == 8) {
            sum.h ^= power.h;
            sum.l ^= power.l;
        }
        power = MulTower(power, beta);
    }
    return sum.h == 0 && sum.l == 0;
}

constexpr Tower FindBeta() {
    for (unsigned v = 2; v < 256; ++v) {
        const Tower beta{static_cast<std::uint8_t>(v >> 4), static_cast<std::uint8_t>(v & 15)};
        if (IsRoot(beta)) return beta;
    }
    return {0, 0};
}
constexpr Tower kBeta = FindBeta();

// phi(b) as a tower element.
constexpr Tower Phi(std::uint8_t b) {
    Tower power{0, 1};
    Tower sum{0, 0};
    for (int n = 0; n < 8; ++n) {
        if ((b >> n) & 1) {
            sum.h ^= power.h;
            sum.l ^= power.l;
        }
        power = MulTower(power, kBeta);
    }
    return sum;
}

// The stored byte of a tower element, and back.
constexpr std::uint8_t Pack(Tower t) {
    return static_cast<std::uint8_t>(Mul16(t.h, kLambda) << 4 | t.l);
}

// psi and its inverse as tables, each made in one pass (compile time only).
struct ByteMaps {
    std::array<std::uint8_t, 256> psi, psi_inverse;
};

constexpr ByteMaps MakeByteMaps() {
    ByteMaps m{};
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint8_t p = Pack(Phi(static_cast<std::uint8_t>(b)));
        m.psi[b] = p;
        m.psi_inverse[p] = static_cast<std::uint8_t>(b);
    }
    return m;
}
constexpr ByteMaps kByteMaps = MakeByteMaps();

constexpr std::uint8_t Psi(std::uint8_t b) { return kByteMaps.psi[b]; }
constexpr std::uint8_t PsiInverse(std::uint8_t s) { return kByteMaps.psi_inverse[s]; }

// The decryption state's basis.
constexpr std::uint8_t PsiDec(std::uint8_t b) { return Psi(AffineLinearInverse(b)); }

// ---- the tables -----------------------------------------------------------

struct alignas(16) Vec {
    std::array<std::uint8_t, 16> b;
};

// A GF(2)-linear byte map as the two nibble tables of a PSHUFB pair.
struct LinearMap {
    Vec lo, hi;
};

template <typename F>
constexpr LinearMap MakeLinearMap(F f) {
    LinearMap m{};
    for (unsigned n = 0; n < 16; ++n) {
        m.lo.b[n] = f(static_cast<std::uint8_t>(n));
        m.hi.b[n] = f(static_cast<std::uint8_t>(n << 4));
    }
    return m;
}

// Output tables: g applied to X^-1 (an AES byte), by io and by jo.
struct OutputTables {
    Vec by_io, by_jo;
};

// X^-1 = high*y + low with low = 1/io, high = c1/io + c2/jo.
template <typename G>
constexpr OutputTables MakeOutputTables(std::uint8_t c1, std::uint8_t c2, G g) {
    OutputTables t{};
    for (unsigned u = 1; u < 16; ++u) {
        const std::uint8_t r = Inv16(static_cast<std::uint8_t>(u));
        t.by_io.b[u] = g(PsiInverse(Pack({Mul16(c1, r), r})));
        t.by_jo.b[u] = g(PsiInverse(Pack({Mul16(c2, r), 0})));
    }
    return t;
}

// Encryption's inversion: c1 = (1+a)/a, c2 = 1/a.
template <typename G>
constexpr OutputTables MakeOutputTables(G g) {
    return MakeOutputTables(Mul16(static_cast<std::uint8_t>(1 ^ kA), kLambda), kLambda, g);
}

// Decryption's: c1 = a/(1+a), c2 = 1/(1+a).
template <typename G>
constexpr OutputTables MakeDecryptionOutputTables(G g) {
    const std::uint8_t c2 = Inv16(static_cast<std::uint8_t>(1 ^ kA));
    return MakeOutputTables(Mul16(kA, c2), c2, g);
}

constexpr Vec Reciprocals() {
    Vec v{};
    v.b[0] = 0x80;
    for (unsigned u = 1; u < 16; ++u) v.b[u] = Inv16(static_cast<std::uint8_t>(u));
    return v;
}

constexpr Vec AOverReciprocals() {
    Vec v{};
    v.b[0] = 0x80;
    for (unsigned u = 1; u < 16; ++u) v.b[u] = Mul16(kA, Inv16(static_cast<std::uint8_t>(u)));
    return v;
}

constexpr Vec Multiples(std::uint8_t c) {
    Vec v{};
    for (unsigned u = 0; u < 16; ++u) v.b[u] = Mul16(c, static_cast<std::uint8_t>(u));
    return v;
}

// Byte permutations of the state (byte 4c + r is row r, column c). Term k of
// MixColumns after ShiftRows reads row r + k at column c + r + k; after
// InvShiftRows, at column c - r - k; for the key's InvMixColumns, column c.
constexpr Vec ColumnTerm(int k, int shift_sign) {
    Vec v{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const int row = (r + k) & 3;
            const int col = (c + shift_sign * (r + k)) & 3;
            v.b[static_cast<std::size_t>(4 * c + r)] = static_cast<std::uint8_t>(4 * col + row);
        }
    }
    return v;
}

constexpr Vec Splat(std::uint8_t x) {
    Vec v{};
    for (auto& b : v.b) b = x;
    return v;
}

// ---- decryption's byte orders ---------------------------------------------
//
// The decryption state is kept InvShiftRows'ed, in one of four layouts:
// layout t holds row r, column c at byte 4 ((c + t r) mod 4) + r. A round in
// layout t leaves its result in layout t - 1, the order in which the first
// InvMixColumns term ({0e} times the same row) reads every byte where it
// already is: only the three other terms are permuted. Round i (1..9) works
// in layout 2 - i (mod 4), so the last round's is 0, the block's own order.
constexpr int LayoutLane(int t, int r, int c) { return 4 * ((c + t * r) & 3) + (r & 3); }
constexpr int RoundLayout(int i) { return (10 - i) & 3; }

// Term k of a round in layout t: output row r, column c (layout t - 1) reads
// row r + k, column c - r (layout t).
constexpr Vec DecryptionTerm(int t, int k) {
    Vec v{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            v.b[static_cast<std::size_t>(LayoutLane(t + 3, r, c))] =
                static_cast<std::uint8_t>(LayoutLane(t, r + k, c - r + 4));
        }
    }
    return v;
}

// Where the key image of a round in layout t (the image as the round's
// result holds it, see ImageTerm) has row r, column c of the round key's
// InvMixColumns image.
constexpr int ImageLane(int t, int r, int c) { return LayoutLane(t + 3, r, c + r); }

// Term k of a round key's InvMixColumns image (key in block order) where the
// result of a round in layout t holds it: row r + k, column c - r.
constexpr Vec ImageTerm(int t, int k) {
    Vec v{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            v.b[static_cast<std::size_t>(LayoutLane(t + 3, r, c))] =
                static_cast<std::uint8_t>(4 * ((c - r + 4) & 3) + ((r + k) & 3));
        }
    }
    return v;
}

// The block (and the last round key) InvShiftRows'ed into round 1's layout.
constexpr Vec FirstRoundOrder() {
    Vec v{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            v.b[static_cast<std::size_t>(LayoutLane(RoundLayout(1), r, c))] =
                static_cast<std::uint8_t>(4 * ((c - r + 4) & 3) + r);
        }
    }
    return v;
}

// `outer` applied after `inner`, as one PSHUFB index (a zeroed byte, bit 7,
// carries through).
constexpr Vec Compose(const Vec& outer, const Vec& inner) {
    Vec v{};
    for (std::size_t n = 0; n < 16; ++n) {
        const std::uint8_t o = outer.b[n];
        v.b[n] = (o & 0x80) ? std::uint8_t{0x80} : inner.b[o & 15];
    }
    return v;
}

// ---- decryption's key schedule --------------------------------------------
//
// Round key n is the word-wise prefix XOR P of round key n - 1 with t_n =
// SubWord(RotWord(w_3)) ^ rcon (w_3 that key's last word) added to every
// word. Only w_3 feeds the next S-box, and w_3 of round key n is (the XOR of
// the four words of round key n - 1) ^ t_n, where that XOR does not depend
// on t_{n-1} (four copies cancel): it is w_1 ^ w_3 of round key n - 2. So
// the chain from S-box to S-box is the S-box and one XOR with a value made a
// round ahead, and the whole round keys follow beside it. The chain holds
// w_3 as q_n: RotWord^a_n(w_3) in every column, a_n = 2 - n, so that the
// S-box's output is already RotWord'ed for q_{n+1} (a_{n+1} = a_n - 1), and
// the last one (a_9 = 1) is t_10 itself, in every column.
constexpr int ChainRotation(int n) { return (2 - n + 8) & 3; }

// Byte r of every column c from byte (r + d) mod 4 of word `word` (a word in
// every column), or, for word < 0, of column c itself (a rotation within
// every column: t_n from the S-box output of q_{n-1}, d = n - 2).
constexpr Vec ColumnsFrom(int word, int d) {
    Vec v{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            v.b[static_cast<std::size_t>(4 * c + r)] =
                static_cast<std::uint8_t>(4 * (word < 0 ? c : word) + ((r + d) & 3));
        }
    }
    return v;
}

// Keeps the words whose bit is set in `words`, zeroes the others.
constexpr Vec KeepWords(unsigned words) {
    Vec v{};
    for (std::size_t n = 0; n < 16; ++n) {
        v.b[n] = ((words >> (n / 4)) & 1) ? static_cast<std::uint8_t>(n) : std::uint8_t{0x80};
    }
    return v;
}

// Round key 10 without waiting for round keys 8 and 9. With P^2(v) = v ^ (v
// two words on), P^3(v) = v ^ (v one word on) (P^4 is the identity), and t_n
// the same in every word,
//   k10 = P^3(k7) ^ P^2(rc8) ^ P(rc9) ^ rc10
//         ^ (t8 in words 0, 1) ^ (t9 in words 0, 2) ^ t10,
// rc_n the round constant with the S-box's 0x63 in every word.
using Words = std::array<std::uint8_t, 16>;

constexpr Words PrefixWords(Words v) {
    for (std::size_t n = 4; n < 16; ++n) v[n] ^= v[n - 4];
    return v;
}

// ---- decryption's key images ----------------------------------------------
//
// A middle decryption round adds the InvMixColumns image of its round key
// (decryption basis, arranged where the round's result holds it). Round key
// n - 1 follows from round key n backwards: k_{n-1} = P^-1(k_n ^ T_n), T_n =
// t_n in every word, P^-1(v) = v ^ (v one word on, word 0 kept as it is).
// InvMixColumns works on every column alike and is linear, so it commutes
// with P^-1, and P^-1(T_n) is t_n in word 0 alone:
//   image(k_{n-1}) = P^-1(image(k_n)) ^ (InvMixColumns(t_n) in word 0).
// In the rounds' arrangement P^-1, with the change from one round's layout
// to the next one's, is two permutations. The InvMixColumns images of t_2..t_9
// are made four at a time: the schedule packs t_n's S-box part into column
// (n - 2) mod 4 of one vector for t_2..t_5 and of another for t_6..t_9, and
// each vector's image is made once; its round-constant part is a constant.
// Only round 1's image is made from its round key itself (DecryptionRoundKey).
struct KeyImageStep {
    // image(k_{n-1}) = keep(image(k_n)) ^ shift(image(k_n)) ^ word(pack image)
    // ^ constant, where the constant holds the image of t_n's round-constant
    // part in word 0 and the inverse S-box's input constant elsewhere (P^-1
    // keeps that one only in word 0).
    Vec keep, shift, word, constant;
};

// The step to round i + 1's key image (round key n - 1, n = 10 - i) from
// round i's; key_image as in Tables, rc the round constants of t_n.
constexpr KeyImageStep MakeKeyImageStep(int i, const LinearMap (&key_image)[4], const Words& rc) {
    const int n = 10 - i, from = RoundLayout(i), to = RoundLayout(i + 1);
    std::uint8_t rc_image[4]{};
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t b = rc[static_cast<std::size_t>((r + k) & 3)];
            rc_image[r] ^=
                static_cast<std::uint8_t>(key_image[k].lo.b[b & 15] ^ key_image[k].hi.b[b >> 4]);
        }
    }
    KeyImageStep step{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const auto lane = static_cast<std::size_t>(ImageLane(to, r, c));
            step.keep.b[lane] = static_cast<std::uint8_t>(ImageLane(from, r, c));
            step.shift.b[lane] =
                c == 0 ? std::uint8_t{0x80} : static_cast<std::uint8_t>(ImageLane(from, r, c - 1));
            step.word.b[lane] =
                c == 0 ? static_cast<std::uint8_t>(4 * ((n - 2) & 3) + r) : std::uint8_t{0x80};
            step.constant.b[lane] = c == 0 ? rc_image[r] : PsiDec(0x63);
        }
    }
    return step;
}

struct Tables {
    LinearMap to_psi, from_psi, to_dec, psi_to_dec;
    Vec reciprocals, a_over, lambda_times;
    OutputTables enc_s, enc_s2, enc_last;
    Vec enc_term[4];
    Vec rot_word_splat;       // bytes 13 14 15 12 of the key in every column
    Vec round_constants[11];  // psi(rcon) in each column's row 0, psi(0x63) added
    Vec psi_63, dec_63, nibble_mask;

    // Decryption (its inversion's output tables). The key's bytes into psi's
    // basis as high and low nibbles; the schedule's S-box, into psi's basis
    // as nibbles and into the decryption basis as nibbles.
    LinearMap key_hi, key_lo;
    OutputTables key_s_hi, key_s_lo, key_s_dec_hi, key_s_dec_lo;
    // InvSubBytes times {0e}, {0b}, {0d}, {09}, decryption basis; the last
    // round's plain bytes.
    OutputTables dec_round[4], dec_last;
    // A psi-basis key byte times {0e}, {0b}, {0d}, {09}, decryption basis.
    LinearMap key_image[4];
    Vec dec_term[4][4], image_term[4][4], first_round_order;
    Vec chain_start, chain_offset[9], rotate_columns[4];
    Vec t8_order, t9_order, k10_constant;
    // The key images of rounds 2..9, each from the one before (see
    // KeyImageStep), and the packing of t_2..t_9.
    Vec pack_order[10], column_term[4];
    KeyImageStep image_step[10];
};

constexpr Tables BuildTables() {
    Tables t{};
    t.to_psi = MakeLinearMap(Psi);
    t.from_psi = MakeLinearMap(PsiInverse);
    t.to_dec = MakeLinearMap(PsiDec);
    t.psi_to_dec = MakeLinearMap([](std::uint8_t s) { return PsiDec(PsiInverse(s)); });
    t.reciprocals = Reciprocals();
    t.a_over = AOverReciprocals();
    t.lambda_times = Multiples(kLambda);
    t.enc_s = MakeOutputTables([](std::uint8_t v) { return Psi(AffineLinear(v)); });
    t.enc_s2 = MakeOutputTables([](std::uint8_t v) { return Psi(Multiply(AffineLinear(v), 2)); });
    t.enc_last = MakeOutputTables(AffineLinear);
    for (int k = 0; k < 4; ++k) t.enc_term[k] = ColumnTerm(k, 1);
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t r = 0; r < 4; ++r) {
            t.rot_word_splat.b[4 * c + r] = static_cast<std::uint8_t>(12 + ((r + 1) & 3));
        }
    }
    Words rc[11]{};
    std::uint8_t rcon = 1;
    for (int n = 1; n <= 10; ++n) {
        for (std::size_t p = 0; p < 16; ++p) {
            rc[n][p] = Psi(static_cast<std::uint8_t>(0x63 ^ (p % 4 == 0 ? rcon : 0)));
        }
        t.round_constants[n].b = rc[n];
        rcon = Multiply(rcon, 2);
    }
    t.psi_63 = Splat(Psi(0x63));
    t.dec_63 = Splat(PsiDec(0x63));
    t.nibble_mask = Splat(0x0f);

    t.key_hi = MakeLinearMap([](std::uint8_t v) { return static_cast<std::uint8_t>(Psi(v) >> 4); });
    t.key_lo = MakeLinearMap([](std::uint8_t v) { return static_cast<std::uint8_t>(Psi(v) & 15); });
    t.key_s_hi = MakeDecryptionOutputTables(
        [](std::uint8_t v) { return static_cast<std::uint8_t>(Psi(AffineLinear(v)) >> 4); });
    t.key_s_lo = MakeDecryptionOutputTables(
        [](std::uint8_t v) { return static_cast<std::uint8_t>(Psi(AffineLinear(v)) & 15); });
    // The decryption basis of psi(L(v)) is psi(v).
    t.key_s_dec_hi = MakeDecryptionOutputTables(
        [](std::uint8_t v) { return static_cast<std::uint8_t>(Psi(v) >> 4); });
    t.key_s_dec_lo = MakeDecryptionOutputTables(
        [](std::uint8_t v) { return static_cast<std::uint8_t>(Psi(v) & 15); });
    constexpr std::uint8_t kInvMix[4] = {0x0e, 0x0b, 0x0d, 0x09};
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t m = kInvMix[k];
        t.dec_round[k] =
            MakeDecryptionOutputTables([m](std::uint8_t v) { return PsiDec(Multiply(v, m)); });
        t.key_image[k] =
            MakeLinearMap([m](std::uint8_t s) { return PsiDec(Multiply(PsiInverse(s), m)); });
    }
    t.dec_last = MakeDecryptionOutputTables([](std::uint8_t v) { return v; });
    for (int layout = 0; layout < 4; ++layout) {
        for (int k = 0; k < 4; ++k) {
            t.dec_term[layout][k] = DecryptionTerm(layout, k);
            t.image_term[layout][k] = ImageTerm(layout, k);
        }
    }
    t.first_round_order = FirstRoundOrder();
    t.chain_start = ColumnsFrom(3, ChainRotation(0));
    t.chain_offset[0] = ColumnsFrom(0, ChainRotation(1));
    for (int n = 1; n <= 8; ++n) t.chain_offset[n] = ColumnsFrom(1, ChainRotation(n + 1));
    for (int d = 0; d < 4; ++d) t.rotate_columns[d] = ColumnsFrom(-1, d);
    t.t8_order = Compose(t.first_round_order, Compose(KeepWords(0b0011), ColumnsFrom(-1, 8 - 2)));
    t.t9_order = Compose(t.first_round_order, Compose(KeepWords(0b0101), ColumnsFrom(-1, 9 - 2)));
    Words k10 = PrefixWords(PrefixWords(rc[8]));
    const Words p9 = PrefixWords(rc[9]);
    for (std::size_t n = 0; n < 16; ++n) {
        // psi(0x63) once more: the inverse S-box's input constant, for the state.
        k10[n] = static_cast<std::uint8_t>(k10[n] ^ p9[n] ^ rc[10][n] ^ Psi(0x63));
    }
    t.k10_constant.b = k10;
    for (int k = 0; k < 4; ++k) t.column_term[k] = ColumnTerm(k, 0);
    // t_n's S-box part (as rotate_columns makes it) in column (n - 2) mod 4.
    for (int n = 2; n <= 9; ++n) {
        t.pack_order[n] = Compose(KeepWords(1u << ((n - 2) & 3)), ColumnsFrom(-1, (n + 2) & 3));
    }
    for (int i = 1; i <= 8; ++i) t.image_step[i + 1] = MakeKeyImageStep(i, t.key_image, rc[10 - i]);
    return t;
}

constexpr Tables kTables = BuildTables();

// Self-checks of the representation, at compile time.
static_assert(PsiInverse(Psi(0x57)) == 0x57);
static_assert(Psi(Multiply(0x57, 0x83)) != 0);
// phi is multiplicative: phi(a*b) = phi(a)*phi(b).
static_assert(Pack(MulTower(Phi(0x57), Phi(0x83))) == Psi(Multiply(0x57, 0x83)));

// Decryption's inversion, as PSHUFB computes it, inverts every byte.
constexpr std::uint8_t Shuffle(const Vec& table, std::uint8_t index) {
    return (index & 0x80) ? std::uint8_t{0} : table.b[index & 15];
}
constexpr bool DecryptionInversionInverts() {
    const Tables& t = kTables;
    for (unsigned v = 0; v < 256; ++v) {
        const std::uint8_t hi = static_cast<std::uint8_t>(v >> 4),
                           lo = static_cast<std::uint8_t>(v & 15);
        const std::uint8_t a_over_k = Shuffle(t.a_over, lo);
        const std::uint8_t t1 = static_cast<std::uint8_t>(Shuffle(t.reciprocals, hi) ^ a_over_k);
        const std::uint8_t t3 = static_cast<std::uint8_t>(Shuffle(t.a_over, hi) ^ a_over_k);
        const std::uint8_t io = static_cast<std::uint8_t>(Shuffle(t.reciprocals, t1) ^ hi ^ lo);
        const std::uint8_t jo = static_cast<std::uint8_t>(Shuffle(t.reciprocals, t3) ^ hi ^
                                                          Shuffle(t.lambda_times, lo));
        const std::uint8_t x = PsiInverse(static_cast<std::uint8_t>(v));
        const std::uint8_t inverse = static_cast<std::uint8_t>(Shuffle(t.dec_last.by_io, io) ^
                                                               Shuffle(t.dec_last.by_jo, jo));
        if (x == 0 ? inverse != 0 : Multiply(x, inverse) != 1) return false;
    }
    return true;
}
static_assert(DecryptionInversionInverts());
// The first InvMixColumns term reads every byte in place, in every layout.
constexpr bool FirstTermInPlace() {
    for (const auto& terms : kTables.dec_term) {
        for (std::size_t n = 0; n < 16; ++n) {
            if (terms[0].b[n] != n) return false;
        }
    }
    return true;
}
static_assert(FirstTermInPlace());
static_assert(RoundLayout(10) == 0 && ChainRotation(9) == 1);

// ---- vector helpers ---------------------------------------------------------

inline __m128i Load(const Vec& v) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.b.data()));
}

inline __m128i Lookup(const Vec& table, __m128i index) {
    return _mm_shuffle_epi8(Load(table), index);
}

inline __m128i LoadBytes(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreBytes(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

struct Nibbles {
    __m128i lo, hi;
};

inline Nibbles Split(__m128i v) {
    const __m128i mask = Load(kTables.nibble_mask);
    return {_mm_and_si128(v, mask), _mm_and_si128(_mm_srli_epi16(v, 4), mask)};
}

inline __m128i Apply(const LinearMap& m, Nibbles n) {
    return _mm_xor_si128(Lookup(m.lo, n.lo), Lookup(m.hi, n.hi));
}

inline __m128i Apply(const LinearMap& m, __m128i v) { return Apply(m, Split(v)); }

// The two indices io, jo of every byte's inverse (see the header comment).
struct Inverse {
    __m128i io, jo;
};

inline Inverse Invert(__m128i v) {
    const Nibbles n = Split(v);  // n.hi = i, n.lo = k
    const __m128i j = _mm_xor_si128(n.hi, n.lo);
    const __m128i a_over_k = Lookup(kTables.a_over, n.lo);
    const __m128i t1 = _mm_xor_si128(Lookup(kTables.reciprocals, n.hi), a_over_k);
    const __m128i t2 = _mm_xor_si128(Lookup(kTables.reciprocals, j), a_over_k);
    return {_mm_xor_si128(Lookup(kTables.reciprocals, t1), j),
            _mm_xor_si128(Lookup(kTables.reciprocals, t2), n.hi)};
}

inline __m128i Output(const OutputTables& t, Inverse x) {
    return _mm_xor_si128(Lookup(t.by_io, x.io), Lookup(t.by_jo, x.jo));
}

inline __m128i Permute(__m128i v, const Vec& order) { return _mm_shuffle_epi8(v, Load(order)); }

// w0..w3 -> w0, w0^w1, w0^w1^w2, w0^w1^w2^w3.
inline __m128i PrefixXor(__m128i k) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 8));
}

// Round key n from round key n - 1, both in psi's basis.
inline __m128i NextRoundKey(__m128i key, int n) {
    const __m128i sub = Output(kTables.enc_s, Invert(key));
    const __m128i word = Permute(sub, kTables.rot_word_splat);
    return _mm_xor_si128(_mm_xor_si128(PrefixXor(key), Load(kTables.round_constants[n])), word);
}

// One middle encryption round: SubBytes, ShiftRows, MixColumns, then the
// round key (psi basis) with the S-box constant.
inline __m128i EncryptRound(__m128i s, __m128i key) {
    const Inverse x = Invert(s);
    const __m128i a = Output(kTables.enc_s, x);
    const __m128i b = Output(kTables.enc_s2, x);
    // 2 a_r + 3 a_{r+1} + a_{r+2} + a_{r+3}
    const __m128i t0 = _mm_xor_si128(Permute(b, kTables.enc_term[0]),
                                     Permute(_mm_xor_si128(a, b), kTables.enc_term[1]));
    const __m128i t1 =
        _mm_xor_si128(Permute(a, kTables.enc_term[2]), Permute(a, kTables.enc_term[3]));
    return _mm_xor_si128(_mm_xor_si128(t0, t1), _mm_xor_si128(key, Load(kTables.psi_63)));
}

// ---- decryption -------------------------------------------------------------

// A vector as its high and low nibbles, each byte 0..15: the inversion's two
// first indices.
struct Forms {
    __m128i hi, lo;
};

inline Forms FormsOf(__m128i v) {
    const Nibbles n = Split(v);
    return {n.hi, n.lo};
}

// Decryption's inversion (see the header comment).
inline Inverse InvertDecryption(const Forms& x) {
    const __m128i a_over_k = Lookup(kTables.a_over, x.lo);
    const __m128i t1 = _mm_xor_si128(Lookup(kTables.reciprocals, x.hi), a_over_k);
    const __m128i t3 = _mm_xor_si128(Lookup(kTables.a_over, x.hi), a_over_k);
    const __m128i linear = _mm_xor_si128(x.hi, Lookup(kTables.lambda_times, x.lo));
    const __m128i j = _mm_xor_si128(x.hi, x.lo);
    return {_mm_xor_si128(Lookup(kTables.reciprocals, t1), j),
            _mm_xor_si128(Lookup(kTables.reciprocals, t3), linear)};
}

// The chain's offset for q_{n+1}: RotWord^a(w_1 ^ w_3 of round key n - 1,
// with rc_{n+1}) in every column, as nibbles; for n = 0, the XOR of round
// key 0's four words.
inline Forms ChainOffset(__m128i previous_key, int n) {
    __m128i x = _mm_xor_si128(previous_key, _mm_srli_si128(previous_key, 8));
    if (n == 0) x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
    x = _mm_xor_si128(x, Load(kTables.round_constants[n + 1]));
    return FormsOf(Permute(x, kTables.chain_offset[n]));
}

// The InvMixColumns image of a round key (psi basis, block order) as the
// result of a round in layout t holds it, decryption basis, with the inverse
// S-box's input constant.
inline __m128i DecryptionRoundKey(__m128i key, int t) {
    const Nibbles n = Split(key);
    const auto& order = kTables.image_term[t];
    const __m128i t0 = _mm_xor_si128(Permute(Apply(kTables.key_image[0], n), order[0]),
                                     Permute(Apply(kTables.key_image[1], n), order[1]));
    const __m128i t1 = _mm_xor_si128(Permute(Apply(kTables.key_image[2], n), order[2]),
                                     Permute(Apply(kTables.key_image[3], n), order[3]));
    return _mm_xor_si128(_mm_xor_si128(t0, t1), Load(kTables.dec_63));
}

// InvMixColumns of every column of a psi-basis vector, decryption basis,
// block order: the image of the t_n a pack holds.
inline __m128i ColumnsImage(__m128i v) {
    const Nibbles n = Split(v);
    const auto& term = kTables.column_term;
    return _mm_xor_si128(_mm_xor_si128(Apply(kTables.key_image[0], n),
                                       Permute(Apply(kTables.key_image[1], n), term[1])),
                         _mm_xor_si128(Permute(Apply(kTables.key_image[2], n), term[2]),
                                       Permute(Apply(kTables.key_image[3], n), term[3])));
}

// Round i's key image from round i - 1's (KeyImageStep), pack_image the
// image of the pack that holds t_{11-i}.
inline __m128i NextKeyImage(__m128i image, __m128i pack_image, int i) {
    const KeyImageStep& step = kTables.image_step[i];
    return _mm_xor_si128(_mm_xor_si128(Permute(image, step.keep), Permute(image, step.shift)),
                         _mm_xor_si128(Permute(pack_image, step.word), Load(step.constant)));
}

// One middle decryption round in layout t, on its input's nibbles:
// InvSubBytes, the round key, InvMixColumns and the next InvShiftRows; the
// key comes as DecryptionRoundKey (or KeyImageStep) makes it. The first term needs no permutation
// and takes the key in while the others are permuted.
inline __m128i DecryptRound(const Forms& s, int t, __m128i key) {
    const Inverse x = InvertDecryption(s);
    const auto& order = kTables.dec_term[t];
    const __m128i p1 = Permute(Output(kTables.dec_round[1], x), order[1]);
    const __m128i p2 = Permute(Output(kTables.dec_round[2], x), order[2]);
    const __m128i p3 = Permute(Output(kTables.dec_round[3], x), order[3]);
    const __m128i p0 = _mm_xor_si128(Output(kTables.dec_round[0], x), key);
    return _mm_xor_si128(_mm_xor_si128(p0, p1), _mm_xor_si128(p2, p3));
}

// What the calls leave on the stack. The values decryption's compiled code
// spills (to its frame or below the stack pointer) hold key material, and so
// does everything encryption spills where there are only eight vector
// registers (32-bit x86). Such a call's work runs out of line and the stack
// it used is burnt after it (common::RunThenBurnStack); on x86-64
// encryption keeps everything in the sixteen registers and leaves nothing to
// burn.
constexpr common::BurnSite kDecryptStackBurn = common::burn_sites::kAesSsse3Decrypt;
constexpr common::BurnSite kEncryptStackBurn = common::burn_sites::kAesSsse3Encrypt;
// The arrays' schedules are wiped; what their rounds spill beside them is
// burnt.
constexpr common::BurnSite kEncryptBlocksStackBurn = common::burn_sites::kAesSsse3EncryptArray;
constexpr common::BurnSite kDecryptBlocksStackBurn = common::burn_sites::kAesSsse3DecryptArray;

// Blocks an array call codes at once: their rounds are independent, so the
// look-ups of one fill the cycles in which another waits for its last
// result. Each lane's round is written out before the next lane's (the
// processor overlaps them; the compiler keeps few values live at a time).
constexpr std::size_t kArrayLanes = 4;

// `code(std::integral_constant<std::size_t, n>{}, p)` codes the n blocks at
// p: groups of kLanes while there are that many, then the rest in groups of
// half as many, and so on down to one (kLanes a power of two).
template <std::size_t kLanes, typename Code>
inline __attribute__((always_inline)) void EachGroup(std::uint8_t* data, std::size_t blocks,
                                                     Code&& code) {
    static_assert((kLanes & (kLanes - 1)) == 0);
    for (; blocks >= kLanes; blocks -= kLanes, data += kLanes * kBlockSize) {
        code(std::integral_constant<std::size_t, kLanes>{}, data);
    }
    if constexpr (kLanes > 1) EachGroup<kLanes / 2>(data, blocks, code);
}

// The state of each of the kLanes consecutive blocks at `p`: `enter` of
// the block's bytes.
template <std::size_t kLanes, typename Enter>
inline __attribute__((always_inline)) void LoadLanes(const std::uint8_t* p, __m128i (&s)[kLanes],
                                                     Enter&& enter) {
    for (std::size_t l = 0; l < kLanes; ++l) s[l] = enter(LoadBytes(p + kBlockSize * l));
}

// The rounds of encryption of the kLanes consecutive blocks at `p`, each
// state `s` with round key 0 added and in psi's basis: `round_key(n)` gives
// round key n (psi basis) for n = 1..9 in turn, once for all the lanes, and
// `last_key()` round key 10 in AES's basis with the S-box constant; the last
// round takes the states out of psi's basis.
template <std::size_t kLanes, typename RoundKey, typename LastKey>
inline __attribute__((always_inline)) void EncryptRounds(std::uint8_t* p, __m128i (&s)[kLanes],
                                                         RoundKey&& round_key, LastKey&& last_key) {
#pragma GCC unroll 10
    for (int n = 1; n <= 9; ++n) {
        const __m128i key = round_key(n);
        for (std::size_t l = 0; l < kLanes; ++l) s[l] = EncryptRound(s[l], key);
    }
    // Last round: SubBytes and ShiftRows out of psi's basis, then round key 10.
    __m128i last[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
        last[l] = Permute(Output(kTables.enc_last, Invert(s[l])), kTables.enc_term[0]);
    }
    const __m128i k10 = last_key();
    for (std::size_t l = 0; l < kLanes; ++l) {
        StoreBytes(p + kBlockSize * l, _mm_xor_si128(last[l], k10));
    }
}

inline __m128i LastEncryptionKey(__m128i k10) {
    return _mm_xor_si128(Apply(kTables.from_psi, k10), _mm_set1_epi8(0x63));
}

inline __attribute__((always_inline)) void EncryptWork(Block block, Key key) {
    // Both inputs are loaded before the block is written.
    const __m128i k0 = LoadBytes(key.data());
    __m128i k = Apply(kTables.to_psi, k0);
    __m128i s[1] = {Apply(kTables.to_psi, _mm_xor_si128(LoadBytes(block.data()), k0))};
    // Each round key made as the round that takes it comes.
    EncryptRounds(
        block.data(), s, [&](int n) { return k = NextRoundKey(k, n); },
        [&] { return LastEncryptionKey(k = NextRoundKey(k, 10)); });
}

// A schedule made once for many blocks: what the first step adds to each
// block, what rounds 1..9 take, and what the last round adds. Encryption:
// round key 0 as it is, round keys 1..9 in psi's basis, round key 10 as the
// last round takes it. Decryption: round key 10 as round 1's input takes it
// (t10 included, whole bytes), the key images of rounds 1..9, round key 0.
struct alignas(16) ArraySchedule {
    __m128i first;
    __m128i round[10];  // 1..9
    __m128i last;
};

template <std::size_t kLanes>
inline __attribute__((always_inline)) void EncryptLanes(std::uint8_t* p,
                                                        const ArraySchedule& schedule) {
    __m128i s[kLanes];
    LoadLanes(p, s, [&](__m128i block) {
        return Apply(kTables.to_psi, _mm_xor_si128(block, schedule.first));
    });
    EncryptRounds(
        p, s, [&](int n) { return schedule.round[n]; }, [&] { return schedule.last; });
}

// Many blocks under one key: the schedule made once, kArrayLanes blocks at
// a time.
inline __attribute__((always_inline)) void EncryptBlocksWork(std::uint8_t* data, std::size_t blocks,
                                                             Key key) {
    ArraySchedule schedule;
    schedule.first = LoadBytes(key.data());
    __m128i k = Apply(kTables.to_psi, schedule.first);
#pragma GCC unroll 9
    for (int n = 1; n <= 9; ++n) schedule.round[n] = k = NextRoundKey(k, n);
    schedule.last = LastEncryptionKey(k = NextRoundKey(k, 10));
    EachGroup<kArrayLanes>(data, blocks, [&](auto lanes, std::uint8_t* p) {
        EncryptLanes<decltype(lanes)::value>(p, schedule);
    });
    common::Wipe(&schedule, sizeof schedule);
    common::Wipe(&k, sizeof k);
}

// Decryption's key schedule from the key's bytes k0, made beside the rounds
// that take it: calls `first(k10, q)` with round key 10 apart from t10
// (InvShiftRows'ed, psi basis, see PrefixWords) and the chain's last value,
// whose S-box output is t10, then `round(i, image)` for i = 1..9 with round
// i's key image (DecryptionRoundKey, KeyImageStep), in the order the rounds
// take them.
template <typename First, typename Round>
inline __attribute__((always_inline)) void RunDecryptionSchedule(__m128i k0, First&& first,
                                                                 Round&& round) {
    // Round keys 0..9, psi basis, block order.
    __m128i k[10];
    k[0] = Apply(kTables.to_psi, k0);
    const Nibbles start = Split(Permute(k0, kTables.chain_start));
    Forms q{Apply(kTables.key_hi, start), Apply(kTables.key_lo, start)};
    Forms offset = ChainOffset(k[0], 0);
    // Round key 10 apart from t10, InvShiftRows'ed (see PrefixWords).
    __m128i k10 = _mm_setzero_si128();
    // The S-box output of the step before, whole bytes: the round key it
    // completes is made a step late, after the chain's own operations, which
    // so come first when both wait for the same execution units.
    __m128i sub = _mm_setzero_si128();
    // t_2..t_5 and t_6..t_9, S-box parts, one per column (KeyImageStep).
    __m128i pack[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
#pragma GCC unroll 10
    for (int n = 0; n <= 9; ++n) {
        Forms sub_nibbles{};
        if (n <= 8) {
            const Inverse x = InvertDecryption(q);
            sub_nibbles = {Output(kTables.key_s_hi, x), Output(kTables.key_s_lo, x)};
            q = {_mm_xor_si128(sub_nibbles.hi, offset.hi),
                 _mm_xor_si128(sub_nibbles.lo, offset.lo)};
        }
        if (n >= 1) {
            k[n] =
                _mm_xor_si128(_mm_xor_si128(PrefixXor(k[n - 1]), Load(kTables.round_constants[n])),
                              Permute(sub, kTables.rotate_columns[(n + 2) & 3]));
            if (n == 7) {
                const __m128i p3 = _mm_xor_si128(k[7], _mm_slli_si128(k[7], 4));
                k10 = Permute(_mm_xor_si128(p3, Load(kTables.k10_constant)),
                              kTables.first_round_order);
            }
            if (n >= 2) {
                pack[(n - 2) / 4] =
                    _mm_xor_si128(pack[(n - 2) / 4], Permute(sub, kTables.pack_order[n]));
            }
            if (n == 8) k10 = _mm_xor_si128(k10, Permute(sub, kTables.t8_order));
            if (n == 9) k10 = _mm_xor_si128(k10, Permute(sub, kTables.t9_order));
        }
        if (n <= 7) offset = ChainOffset(k[n], n + 1);
        if (n <= 8) sub = _mm_xor_si128(_mm_slli_epi16(sub_nibbles.hi, 4), sub_nibbles.lo);
    }
    first(k10, q);
    // Round 1's key image from round key 9, the others each from the one
    // before (KeyImageStep).
    __m128i image = DecryptionRoundKey(k[9], RoundLayout(1));
    round(1, image);
    // The packs' images come after round 1 (t_9's) and after round 3 (t_5's,
    // first needed in round 6): later in the program than the chain's
    // operations they run beside, whose look-ups are then served first
    // (both images after round 1, or both in one initializer there, made a
    // decryption slower).
    __m128i pack_image[2];
    pack_image[1] = ColumnsImage(pack[1]);
#pragma GCC unroll 10
    for (int i = 2; i <= 9; ++i) {
        if (i == 4) pack_image[0] = ColumnsImage(pack[0]);
        image = NextKeyImage(image, pack_image[(9 - i) / 4], i);
        round(i, image);
    }
}

// The block InvShiftRows'ed into round 1's layout, in the decryption basis.
inline __m128i DecryptionInput(__m128i c) {
    return Apply(kTables.to_dec, Permute(c, kTables.first_round_order));
}

inline __attribute__((always_inline)) void DecryptWork(Block block, Key key) {
    const __m128i k0 = LoadBytes(key.data());
    const __m128i c = LoadBytes(block.data());
    Forms s1{};
    __m128i s = _mm_setzero_si128();
    RunDecryptionSchedule(
        k0,
        [&](__m128i k10, const Forms& q) {
            // The block InvShiftRows'ed, with round key 10: t10, the last
            // S-box output, is the same in every column, where InvShiftRows
            // leaves it in place.
            const __m128i rest = _mm_xor_si128(DecryptionInput(c), Apply(kTables.psi_to_dec, k10));
            // Round 1's input as nibbles: those of t10 come from the last
            // S-box's output tables, with no split after them.
            const Inverse x10 = InvertDecryption(q);
            const Forms r = FormsOf(rest);
            s1 = {_mm_xor_si128(Output(kTables.key_s_dec_hi, x10), r.hi),
                  _mm_xor_si128(Output(kTables.key_s_dec_lo, x10), r.lo)};
        },
        [&](int i, __m128i image) {
            s = DecryptRound(i == 1 ? s1 : FormsOf(s), RoundLayout(i), image);
        });
    // The last round, in the block's order: InvSubBytes and round key 0.
    const __m128i last = Output(kTables.dec_last, InvertDecryption(FormsOf(s)));
    StoreBytes(block.data(), _mm_xor_si128(last, k0));
}

template <std::size_t kLanes>
inline __attribute__((always_inline)) void DecryptLanes(std::uint8_t* p,
                                                        const ArraySchedule& schedule) {
    __m128i s[kLanes];
    LoadLanes(p, s,
              [&](__m128i block) { return _mm_xor_si128(DecryptionInput(block), schedule.first); });
#pragma GCC unroll 10
    for (int i = 1; i <= 9; ++i) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            s[l] = DecryptRound(FormsOf(s[l]), RoundLayout(i), schedule.round[i]);
        }
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
        const __m128i last = Output(kTables.dec_last, InvertDecryption(FormsOf(s[l])));
        StoreBytes(p + kBlockSize * l, _mm_xor_si128(last, schedule.last));
    }
}

// Many blocks under one key: the schedule made once, kArrayLanes blocks at
// a time.
inline __attribute__((always_inline)) void DecryptBlocksWork(std::uint8_t* data, std::size_t blocks,
                                                             Key key) {
    ArraySchedule schedule;
    schedule.last = LoadBytes(key.data());
    RunDecryptionSchedule(
        schedule.last,
        [&](__m128i k10, const Forms& q) {
            // t10 (see DecryptWork) as whole bytes.
            const Inverse x10 = InvertDecryption(q);
            const __m128i t10 = _mm_xor_si128(_mm_slli_epi16(Output(kTables.key_s_dec_hi, x10), 4),
                                              Output(kTables.key_s_dec_lo, x10));
            schedule.first = _mm_xor_si128(Apply(kTables.psi_to_dec, k10), t10);
        },
        [&](int i, __m128i image) { schedule.round[i] = image; });
    EachGroup<kArrayLanes>(data, blocks, [&](auto lanes, std::uint8_t* p) {
        DecryptLanes<decltype(lanes)::value>(p, schedule);
    });
    common::Wipe(&schedule, sizeof schedule);
}

}  // namespace

void Encrypt(Block block, Key key) {
    common::RunThenBurnStack<kEncryptStackBurn>([&] { EncryptWork(block, key); });
}

void Decrypt(Block block, Key key) {
    common::RunThenBurnStack<kDecryptStackBurn>([&] { DecryptWork(block, key); });
}

void EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    common::RunThenBurnStack<kEncryptBlocksStackBurn>(
        [&] { EncryptBlocksWork(data, blocks, key); });
}

void DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    common::RunThenBurnStack<kDecryptBlocksStackBurn>(
        [&] { DecryptBlocksWork(data, blocks, key); });
}

}  // namespace kalvex::aes::ssse3

KALVEX_END_ISA
