// Word-oriented table DES, usable on every CPU.
//
// Block. The initial permutation is five "swap-move" steps: each exchanges the
// bits selected by a mask in one half with the bits a fixed distance away in
// the other half (the published IP is a fixed transposition of the 8x8 bit
// matrix of the block, and these steps are that transposition). The inverse
// permutation is the same five steps in reverse order. Both are checked
// against the published tables at compile time below.
//
// Round. f(R, K) looks at R only through the eight 6-bit groups of E(R), and
// group k (k = 1..8) is R's bits 4k - 4 .. 4k + 1, cyclically: a window of R.
// With t = R rotated left by 1, groups 8, 6, 4, 2 are the low 6 bits of the
// four bytes of t, and groups 7, 5, 3, 1 those of t rotated right by 4. So the
// expansion costs two rotations, and the subkey is kept in the same shape:
// two 32-bit words whose bytes hold the 6-bit groups. Each group then indexes
// an "SP box": the S-box value already sent through the permutation P to its
// place in the 32-bit output, so f is eight look-ups XORed together.
//
// Key schedule. PC-1 is eight look-ups, one per key byte (its 7 non-parity
// bits), each giving that byte's contribution to C0 D0. C and D rotate
// cyclically, so with C0 stored twice side by side (56 bits) the C of any
// iteration is one shift of that word, without a chain of rotations; the
// same for D. PC-2 is then eight look-ups, one per 7-bit piece of C and D,
// each giving its bits already in the two-word subkey shape.
//
// Every table is derived from the published ones at compile time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/wipe.hpp"
#include "des/des_backend.hpp"
#include "des/des_bits.hpp"
#include "des/des_tables.hpp"

namespace kalvex::des {
namespace {

constexpr std::uint32_t RotateLeft32(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> ((32 - n) & 31));
}

// ---- Initial and inverse initial permutation -------------------------------

struct Halves {
    std::uint32_t left;
    std::uint32_t right;
};

// Exchanges the bits of `a` under `mask` << shift with the bits of `b` under
// `mask`.
constexpr void SwapMove(std::uint32_t& a, std::uint32_t& b, unsigned shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

constexpr Halves InitialPermutation(std::uint64_t block) {
    std::uint32_t l = static_cast<std::uint32_t>(block >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(block);
    SwapMove(l, r, 4, 0x0F0F0F0Fu);
    SwapMove(l, r, 16, 0x0000FFFFu);
    SwapMove(r, l, 2, 0x33333333u);
    SwapMove(r, l, 8, 0x00FF00FFu);
    SwapMove(l, r, 1, 0x55555555u);
    return {l, r};
}

// IP^-1 of the preoutput R16 L16.
constexpr std::uint64_t FinalPermutation(std::uint32_t r16, std::uint32_t l16) {
    std::uint32_t l = r16;
    std::uint32_t r = l16;
    SwapMove(l, r, 1, 0x55555555u);
    SwapMove(r, l, 8, 0x00FF00FFu);
    SwapMove(r, l, 2, 0x33333333u);
    SwapMove(l, r, 16, 0x0000FFFFu);
    SwapMove(l, r, 4, 0x0F0F0F0Fu);
    return (static_cast<std::uint64_t>(l) << 32) | r;
}

// Both permutations are linear, so agreeing with the tables on the 64 single
// bits proves them equal for every block.
constexpr bool SwapMovesMatchTables() {
    for (unsigned bit = 0; bit < 64; ++bit) {
        const std::uint64_t x = std::uint64_t{1} << bit;
        const Halves h = InitialPermutation(x);
        if (((static_cast<std::uint64_t>(h.left) << 32) | h.right) != Permute(x, 64, DesIp)) {
            return false;
        }
        if (FinalPermutation(static_cast<std::uint32_t>(x >> 32), static_cast<std::uint32_t>(x)) !=
            Permute(x, 64, DesIpInverse)) {
            return false;
        }
    }
    return true;
}
static_assert(SwapMovesMatchTables());

// ---- Round function ---------------------------------------------------------

// The two subkey words of one round, packed as (odd << 32) | even: the odd
// word holds groups 1, 3, 5, 7 in bytes 3, 2, 1, 0, the even word groups 2,
// 4, 6, 8, each in the low 6 bits of its byte.
constexpr std::uint64_t SubkeyWords(std::uint64_t subkey48) {
    std::uint64_t odd = 0, even = 0;
    for (unsigned k = 1; k <= 8; ++k) {
        const std::uint64_t group = (subkey48 >> (48 - 6 * k)) & 0x3F;
        const unsigned byte = 3 - (k - 1) / 2;
        ((k % 2 == 1) ? odd : even) |= group << (8 * byte);
    }
    return (odd << 32) | even;
}

// SP box of S-box `box` (0 = S1): P applied to the S-box output for the
// 6-bit group b1..b6 (b1 most significant) placed at the box's nibble, the
// result rotated left by 1 like the halves in the rounds.
constexpr std::array<std::array<std::uint32_t, 64>, 8> kSpBoxes = [] {
    std::array<std::array<std::uint32_t, 64>, 8> sp{};
    for (unsigned box = 0; box < 8; ++box) {
        for (unsigned group = 0; group < 64; ++group) {
            const unsigned row = ((group >> 4) & 2u) | (group & 1u);
            const unsigned column = (group >> 1) & 0xFu;
            const std::uint64_t nibble = DesSboxes[64 * box + 16 * row + column];
            sp[box][group] = RotateLeft32(
                static_cast<std::uint32_t>(Permute(nibble << (28 - 4 * box), 32, DesPermutation)), 1);
        }
    }
    return sp;
}();

// Returns x unchanged, but opaque to the optimiser: without it the compiler
// re-associates the XOR tree below into one serial chain of eight (measured:
// 16.5 instead of 14.8 cycles a round).
constexpr std::uint32_t KeepTree(std::uint32_t x) {
#if defined(__GNUC__) || defined(__clang__)
    if (!std::is_constant_evaluated()) __asm__("" : "+r"(x));
#endif
    return x;
}

// f(R, K) with the halves kept rotated left by 1 (see Rounds): `t` is R
// rotated, the result is f rotated. The eight look-ups are combined as a
// tree rather than a chain, since the rounds are one long dependency chain
// and this is most of its length.
constexpr std::uint32_t CipherFunction(std::uint32_t t, std::uint64_t subkey) {
    const std::uint32_t even = t ^ static_cast<std::uint32_t>(subkey);
    const std::uint32_t odd = RotateLeft32(t, 28) ^ static_cast<std::uint32_t>(subkey >> 32);
    const std::uint32_t a = KeepTree(kSpBoxes[7][even & 0x3F] ^ kSpBoxes[5][(even >> 8) & 0x3F]);
    const std::uint32_t b =
        KeepTree(kSpBoxes[3][(even >> 16) & 0x3F] ^ kSpBoxes[1][(even >> 24) & 0x3F]);
    const std::uint32_t c = KeepTree(kSpBoxes[6][odd & 0x3F] ^ kSpBoxes[4][(odd >> 8) & 0x3F]);
    const std::uint32_t d = KeepTree(kSpBoxes[2][(odd >> 16) & 0x3F] ^ kSpBoxes[0][(odd >> 24) & 0x3F]);
    return KeepTree(a ^ b) ^ KeepTree(c ^ d);
}

// The round function agrees with the bit-by-bit definition on a spread of
// inputs.
constexpr bool RoundFunctionMatchesTables() {
    std::uint64_t x = 0x0123456789ABCDEFu;
    for (int i = 0; i < 200; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;  // LCG walk
        const std::uint32_t right = static_cast<std::uint32_t>(x >> 32);
        const std::uint64_t subkey48 = (x * 0x9E3779B97F4A7C15u) >> 16;
        if (CipherFunction(RotateLeft32(right, 1), SubkeyWords(subkey48)) !=
            RotateLeft32(CipherFunctionByTables(right, subkey48), 1)) {
            return false;
        }
    }
    return true;
}
static_assert(RoundFunctionMatchesTables());

// ---- Key schedule -----------------------------------------------------------

// kPc1[i][v]: C0 D0 (C0 in bits 55..28, D0 in bits 27..0) of a key whose
// byte i is v << 1 and all other bytes zero (the parity bit never counts).
constexpr std::array<std::array<std::uint64_t, 128>, 8> kPc1 = [] {
    std::array<std::array<std::uint64_t, 128>, 8> t{};
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned v = 0; v < 128; ++v) {
            t[i][v] = Permute(std::uint64_t{v} << (57 - 8 * i), 64, DesPc1);
        }
    }
    return t;
}();

// kPc2[j][v]: the subkey words (SubkeyWords) of a C D (56 bits, C on top)
// whose 7-bit piece j (0 = the top of C, 4 = the top of D) is v and all other
// bits zero.
constexpr std::array<std::array<std::uint64_t, 128>, 8> kPc2 = [] {
    std::array<std::array<std::uint64_t, 128>, 8> t{};
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned v = 0; v < 128; ++v) {
            t[j][v] = SubkeyWords(Permute(std::uint64_t{v} << (49 - 7 * j), 56, DesPc2));
        }
    }
    return t;
}();

// C0 and D0, each as a 28-bit value stored twice side by side.
struct DoubledHalves {
    std::uint64_t c;
    std::uint64_t d;
};

constexpr DoubledHalves SelectKeyBits(DesKey key) {
    std::uint64_t cd = 0;
    for (unsigned i = 0; i < 8; ++i) cd |= kPc1[i][key[i] >> 1];
    const std::uint64_t c = cd >> 28;
    const std::uint64_t d = cd & 0x0FFFFFFFu;
    return {(c << 28) | c, (d << 28) | d};
}

// Subkey words of iteration n + 1: C and D rotated left by the cumulative
// shift s are bits 55 - s .. 28 - s of the doubled words.
constexpr std::uint64_t RoundSubkey(const DoubledHalves& h, std::size_t n) {
    const unsigned base = 49 - kDesCumulativeShifts[n];
    const auto piece = [&](unsigned j) {
        const std::uint64_t half = j < 4 ? h.c : h.d;
        return kPc2[j][(half >> (base - 7 * (j % 4))) & 0x7F];
    };
    return piece(0) | piece(1) | piece(2) | piece(3) | piece(4) | piece(5) | piece(6) | piece(7);
}

// The schedule agrees with PC-1, the rotations and PC-2 applied bit by bit.
constexpr bool KeyScheduleMatchesTables() {
    std::uint64_t x = 0x133457799BBCDFF1u;
    for (int i = 0; i < 20; ++i, x = x * 6364136223846793005u + 1442695040888963407u) {
        std::array<std::uint8_t, 8> key{};
        for (unsigned b = 0; b < 8; ++b) key[b] = static_cast<std::uint8_t>(x >> (56 - 8 * b));
        const DoubledHalves halves = SelectKeyBits(key);
        const std::uint64_t cd = Permute(x, 64, DesPc1);
        std::uint64_t c = cd >> 28, d = cd & 0x0FFFFFFFu;
        for (std::size_t n = 0; n < 16; ++n) {
            const unsigned s = DesShifts[n];
            c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
            d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
            if (RoundSubkey(halves, n) != SubkeyWords(Permute((c << 28) | d, 56, DesPc2))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(KeyScheduleMatchesTables());

// The sixteen rounds with the subkey words from `subkey(round)`. Both halves
// are kept rotated left by 1 (XOR commutes with rotation), which takes the
// first rotation of the expansion off the dependency chain.
template <typename SubkeyOf>
inline std::uint64_t Rounds(std::uint64_t block, SubkeyOf subkey) {
    const Halves h = InitialPermutation(block);
    std::uint32_t left = RotateLeft32(h.left, 1);
    std::uint32_t right = RotateLeft32(h.right, 1);
    for (std::size_t round = 0; round < 16; round += 2) {
        left ^= CipherFunction(right, subkey(round));
        right ^= CipherFunction(left, subkey(round + 1));
    }
    return FinalPermutation(RotateLeft32(right, 31), RotateLeft32(left, 31));
}

// One block with the subkeys made on the way, so that the key schedule and
// the rounds overlap in the pipeline.
template <bool kEncrypt>
void CodeBlock(DesBlock block, DesKey key) {
    DoubledHalves halves = SelectKeyBits(key);
    const std::uint64_t out = Rounds(LoadBigEndian64(block.data()), [&](std::size_t round) {
        return RoundSubkey(halves, kEncrypt ? round : 15 - round);
    });
    StoreBigEndian64(out, block.data());
    common::SecureWipeObject(halves);
}

// Two blocks side by side: one block is a single dependency chain, so a
// second independent one fills the pipeline slots the first leaves idle.
inline void RoundsTwo(std::uint8_t* p, std::uint8_t* q, const std::array<std::uint64_t, 16>& subkeys) {
    const Halves hp = InitialPermutation(LoadBigEndian64(p));
    const Halves hq = InitialPermutation(LoadBigEndian64(q));
    std::uint32_t lp = RotateLeft32(hp.left, 1), rp = RotateLeft32(hp.right, 1);
    std::uint32_t lq = RotateLeft32(hq.left, 1), rq = RotateLeft32(hq.right, 1);
    for (std::size_t round = 0; round < 16; round += 2) {
        lp ^= CipherFunction(rp, subkeys[round]);
        lq ^= CipherFunction(rq, subkeys[round]);
        rp ^= CipherFunction(lp, subkeys[round + 1]);
        rq ^= CipherFunction(lq, subkeys[round + 1]);
    }
    StoreBigEndian64(FinalPermutation(RotateLeft32(rp, 31), RotateLeft32(lp, 31)), p);
    StoreBigEndian64(FinalPermutation(RotateLeft32(rq, 31), RotateLeft32(lq, 31)), q);
}

template <bool kEncrypt>
void CodeBlocks(std::uint8_t* data, std::size_t blocks, DesKey key) {
    if (blocks == 0) return;
    if (blocks == 1) return CodeBlock<kEncrypt>(DesBlock(data, 8), key);
    std::array<std::uint64_t, 16> subkeys;
    common::WipeOnExit wipe_subkeys(subkeys);
    DoubledHalves halves = SelectKeyBits(key);
    for (std::size_t n = 0; n < 16; ++n) subkeys[kEncrypt ? n : 15 - n] = RoundSubkey(halves, n);
    common::SecureWipeObject(halves);
    std::size_t b = 0;
    for (; b + 2 <= blocks; b += 2) RoundsTwo(data + 8 * b, data + 8 * b + 8, subkeys);
    if (b < blocks) {
        std::uint8_t* p = data + 8 * b;
        StoreBigEndian64(Rounds(LoadBigEndian64(p), [&](std::size_t round) { return subkeys[round]; }),
                         p);
    }
}

}  // namespace

void EncryptDesBlockTab(DesBlock block, DesKey key) { CodeBlock<true>(block, key); }
void DecryptDesBlockTab(DesBlock block, DesKey key) { CodeBlock<false>(block, key); }

void EncryptDesBlocksTab(std::uint8_t* data, std::size_t blocks, DesKey key) {
    CodeBlocks<true>(data, blocks, key);
}

void DecryptDesBlocksTab(std::uint8_t* data, std::size_t blocks, DesKey key) {
    CodeBlocks<false>(data, blocks, key);
}

}  // namespace kalvex::des
