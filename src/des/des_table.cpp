// SPDX-License-Identifier: MIT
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
#include <cstring>
#include <type_traits>

#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "des/des_backends.hpp"
#include "des/des_bits.hpp"
#include "des/des_table_core.hpp"
#include "des/des_tables.hpp"

namespace kalvex::des {
namespace {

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

// Interleaved PC-2 pieces: kPc2Wide[128 h + v][j] = kPc2[4 h + j][v], so the
// four pieces of C (h = 0) or D (h = 1) with the same 7-bit content share one
// index.
constexpr std::array<std::array<std::uint64_t, 4>, 256> kPc2Wide = [] {
    std::array<std::array<std::uint64_t, 4>, 256> t{};
    for (unsigned h = 0; h < 2; ++h) {
        for (unsigned v = 0; v < 128; ++v) {
            for (unsigned j = 0; j < 4; ++j) t[128 * h + v][j] = kPc2[4 * h + j][v];
        }
    }
    return t;
}();

// Subkey words of iteration n + 1 from C0 and D0 doubled and shifted left by
// 2 (`c4`, `d4`). Piece j of C (rotated by s) is bits 49 - s - 7 j .. 55 - s
// - 7 j of the doubled word, and the doubled word repeats every 28 bits, so
// the window may start at that offset mod 28: iterations whose cumulative
// shifts agree mod 7 (a "class") read the same four windows of C and of D in
// another order. The shift by 2 makes the masked window the row index times
// 4, the row length.
constexpr unsigned WindowOffset(std::size_t n, unsigned j) {
    return (49 + 28 - kDesCumulativeShifts[n] - 7 * j) % 28;
}

// Reads the 64-bit entry `offset` bytes into `table` (the offsets come out of
// the masks below already scaled, which saves a shift per look-up).
template <typename Table>
inline std::uint64_t EntryAt(const Table& table, std::size_t offset) {
    std::uint64_t entry;
    std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&table) + offset, sizeof entry);
    return entry;
}

// With the halves shifted left by 5, a masked window is the byte offset of
// its row (32 bytes).
inline std::uint64_t WideSubkey(std::uint64_t c32, std::uint64_t d32, std::size_t n) {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&kPc2Wide);
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(base));  // one base register, the offsets as displacements
#endif
    const auto piece = [n, base](std::uint64_t half32, unsigned h, unsigned j) {
        std::uint64_t entry;
        std::memcpy(&entry, base + 4096 * h + 8 * j + ((half32 >> WindowOffset(n, j)) & 0xFE0), 8);
        return entry;
    };
    return (piece(c32, 0, 0) | piece(c32, 0, 1) | piece(c32, 0, 2) | piece(c32, 0, 3)) |
           (piece(d32, 1, 0) | piece(d32, 1, 1) | piece(d32, 1, 2) | piece(d32, 1, 3));
}

constexpr unsigned ClassOf(std::size_t n) { return kDesCumulativeShifts[n] % 7; }

// For the rounds in the order they use their subkeys: the class whose
// subkeys are made just before round i (7 when that class is done already).
template <Direction kDirection>
constexpr std::array<unsigned, 16> kClassBeforeRound = [] {
    std::array<unsigned, 16> order{};
    bool done[7] = {};
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned cls = ClassOf(SubkeyOfRound(kDirection, i));
        order[i] = done[cls] ? 7 : cls;
        done[cls] = true;
    }
    return order;
}();

// C0 and D0 of `key` by PC-1, each doubled and shifted left by 5 (`c32`,
// `d32`), as WideSubkey reads them.
struct ShiftedHalves {
    std::uint64_t c32;
    std::uint64_t d32;
};

inline ShiftedHalves SelectKeyBits(Key key) {
    std::uint64_t cd = 0;
#pragma GCC unroll 8
    for (unsigned i = 0; i < 8; ++i) cd |= EntryAt(kPc1[i], 4 * (key[i] & 0xFEu));
    const std::uint64_t c = cd >> 28, d = cd & 0x0FFFFFFFu;
    return {((c << 28) | c) << 5, ((d << 28) | d) << 5};
}

// WideSubkey as a constant expression, for the check below.
constexpr std::uint64_t WindowSubkey(std::uint64_t c32, std::uint64_t d32, std::size_t n) {
    std::uint64_t subkey = 0;
    for (unsigned h = 0; h < 2; ++h) {
        for (unsigned j = 0; j < 4; ++j) {
            const std::uint64_t half32 = h == 0 ? c32 : d32;
            const auto row = static_cast<std::size_t>((half32 >> WindowOffset(n, j)) & 0xFE0) / 32;
            subkey |= kPc2Wide[128 * h + row][j];
        }
    }
    return subkey;
}

// The windows agree with PC-1, the rotations and PC-2 applied bit by bit.
constexpr bool KeyScheduleMatchesTables() {
    std::uint64_t x = 0x133457799BBCDFF1u;
    for (int i = 0; i < 20; ++i, x = x * 6364136223846793005u + 1442695040888963407u) {
        const std::uint64_t cd = Permute(x, 64, DesPc1);
        std::uint64_t c = cd >> 28, d = cd & 0x0FFFFFFFu;
        const std::uint64_t c32 = ((c << 28) | c) << 5, d32 = ((d << 28) | d) << 5;
        for (std::size_t n = 0; n < 16; ++n) {
            const unsigned s = DesShifts[n];
            c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
            d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
            if (WindowSubkey(c32, d32, n) != SubkeyWords(Permute((c << 28) | d, 56, DesPc2))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(KeyScheduleMatchesTables());

// Writes the subkeys of every iteration of class `cls` to their places in
// `k` (the order of use): with the iterations side by side, each window of C
// and D is extracted once for the class.
template <Direction kDirection>
inline void ClassSubkeys(unsigned cls, std::uint64_t c32, std::uint64_t d32,
                         std::array<std::uint64_t, 16>& k) {
#pragma GCC unroll 16
    for (std::size_t n = 0; n < 16; ++n) {
        if (ClassOf(n) == cls) k[SubkeyOfRound(kDirection, n)] = WideSubkey(c32, d32, n);
    }
    // The rounds read the subkeys back from `k` (one copy in memory, the one
    // that is wiped) rather than keep them in registers and spill them.
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+m"(k));
#endif
}

template <Direction kDirection>
void TransformBlock(Block block, Key key) {
    const ShiftedHalves halves = SelectKeyBits(key);
    const std::uint64_t c32 = halves.c32, d32 = halves.d32;
    std::array<std::uint64_t, 16> k;
    constexpr const std::array<unsigned, 16>& kOrder = kClassBeforeRound<kDirection>;
    ClassSubkeys<kDirection>(kOrder[0], c32, d32, k);
    ClassSubkeys<kDirection>(kOrder[1], c32, d32, k);

    const Halves h = InitialPermutation(LoadBigEndian64(block.data()));
    const RoundsOutput out =
        BlockRounds(RotateLeft32(h.left, 1), RotateLeft32(h.right, 1), k, [&](std::size_t i) {
            if (i + 2 < 16 && kOrder[i + 2] != 7) {
                ClassSubkeys<kDirection>(kOrder[i + 2], c32, d32, k);
            }
        });
    StoreBigEndian64(FinalPermutation(RotateLeft32(out.r16, 31), RotateLeft32(out.l16, 31)),
                     block.data());
    common::Wipe(&k, sizeof k);
}

// Two blocks side by side: one block is a single dependency chain, so a
// second independent one fills the pipeline slots the first leaves idle.
inline void RoundsTwo(std::uint8_t* p, std::uint8_t* q,
                      const std::array<std::uint64_t, 16>& subkeys) {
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

template <Direction kDirection>
void TransformBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    if (blocks == 0) return;
    if (blocks == 1) return TransformBlock<kDirection>(Block(data, 8), key);
    std::array<std::uint64_t, 16> subkeys;
    common::WipeOnExit wipe_subkeys(subkeys);
    // The same schedule as one block's, all seven classes at once.
    const ShiftedHalves halves = SelectKeyBits(key);
    const std::uint64_t c32 = halves.c32, d32 = halves.d32;
    for (unsigned cls = 0; cls < 7; ++cls) ClassSubkeys<kDirection>(cls, c32, d32, subkeys);
    std::size_t b = 0;
    for (; b + 2 <= blocks; b += 2) RoundsTwo(data + 8 * b, data + 8 * b + 8, subkeys);
    if (b < blocks) {
        std::uint8_t* p = data + 8 * b;
        StoreBigEndian64(
            Rounds(LoadBigEndian64(p), [&](std::size_t round) { return subkeys[round]; }), p);
    }
}

}  // namespace

// One block and an array: the stack burn takes the compiler's spills of
// subkeys and halves, which no named buffer covers.
constexpr common::BurnSite kBlockStackBurn = common::burn_sites::kDesTableBlock;
constexpr common::BurnSite kArrayStackBurn = common::burn_sites::kDesTableArray;

void table::Encrypt(Block block, Key key) {
    common::RunThenBurnStack<kBlockStackBurn>(
        [&] { TransformBlock<Direction::kEncrypt>(block, key); });
}
void table::Decrypt(Block block, Key key) {
    common::RunThenBurnStack<kBlockStackBurn>(
        [&] { TransformBlock<Direction::kDecrypt>(block, key); });
}

void table::EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    common::RunThenBurnStack<kArrayStackBurn>(
        [&] { TransformBlocks<Direction::kEncrypt>(data, blocks, key); });
}

void table::DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    common::RunThenBurnStack<kArrayStackBurn>(
        [&] { TransformBlocks<Direction::kDecrypt>(data, blocks, key); });
}

}  // namespace kalvex::des
