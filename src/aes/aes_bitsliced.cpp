// SPDX-License-Identifier: MIT
// AES-128, bit-sliced: constant time in plain C++ on every target.
//
// The representation. The 16 state bytes are the lanes of eight bit planes:
// bit p of plane b is bit b of state byte p (p = 4c + r, row r, column c).
// SubBytes is the Boyar-Peralta circuit run on the planes (all lanes at once,
// AND and XOR only); ShiftRows moves bits within a plane (row r rotates by
// 4r positions: one doubled copy of the plane and a shift and mask per row);
// MixColumns rotates the rows of every column (a shift by one within each
// nibble) and doubles in GF(2^8), which on planes is a renaming plus three
// XORs (the reduction by x^4 + x^3 + x + 1). Nothing indexes memory and
// nothing branches on the key or the data.
//
// The key schedule runs on planes as well. In encryption the round key's
// last word rides along in lanes 16..19 of the S-box call that substitutes
// the state, so each round evaluates the circuit once for both; RotWord is
// a rotation of that nibble, the word's broadcast a multiplication by 0x1111,
// and the running XOR of the words two shift-and-XOR steps. Decryption needs
// the last round key first, so it runs the whole schedule (the circuit on
// four lanes) before the rounds and wipes the stored keys on return.
//
// The word is the machine's: 64-bit where pointers are (x86-64, aarch64,
// s390x), 32-bit elsewhere (the 32-bit DLL). One block needs only 20 lanes,
// so both run the same circuit; the wider word only saves the splitting of
// 64-bit operations on 32-bit targets. Bytes are assembled with shifts, so
// the result does not depend on the byte order of the machine.
//
// Arrays fill the word: the key is expanded once into planes, spread over
// every block of a batch, and each batch of four blocks (two where the word
// is 32-bit) runs the rounds of aes_bitsliced_batch.hpp, the batch's lanes
// ordered so that ShiftRows is a rotation of the whole word per row.
#include <array>
#include <cstdint>
#include <type_traits>

#include "aes/aes_backends.hpp"
#include "aes/aes_bitsliced_batch.hpp"
#include "aes/aes_sbox_circuits.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"

// Every loop over the eight planes is unrolled (KALVEX_AES_UNROLL_PLANES), so
// that the planes live in registers (or spill slots) rather than in an array
// walked at run time.
#define KALVEX_UNROLL_PLANES KALVEX_AES_UNROLL_PLANES

namespace kalvex::aes::bitsliced {
namespace {

using Word = std::conditional_t<(UINTPTR_MAX > 0xffffffffu), std::uint64_t, std::uint32_t>;
using Planes = circuits::Planes<Word>;

constexpr Word kStateLanes = 0xffff;
constexpr Word kEncryptionLanes = 0xfffff;  // the state and the key's last word

// 8x8 bit-matrix transpose: byte p bit b <-> byte b bit p (three delta swaps).
constexpr std::uint64_t Transpose8x8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00aa00aa00aa00aaull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000cccc0000ccccull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000f0f0f0f0ull;
    x ^= t ^ (t << 28);
    return x;
}
static_assert(Transpose8x8(0x0000000000000002ull) == 0x0000000000000100ull);
static_assert(Transpose8x8(0x8000000000000000ull) == 0x8000000000000000ull);
static_assert(Transpose8x8(0x0000000000008000ull) == 0x0200000000000000ull);  // byte 1 bit 7

constexpr std::uint64_t LoadLittle64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int n = 7; n >= 0; --n) v = v << 8 | p[n];
    return v;
}

constexpr void StoreLittle64(std::uint8_t* p, std::uint64_t v) {
    for (int n = 0; n < 8; ++n) p[n] = static_cast<std::uint8_t>(v >> (8 * n));
}

// Sixteen bytes to planes: each half transposed, then byte b of each half
// is plane b's lanes 0..7 and 8..15.
inline Planes ToPlanes(const std::uint8_t* bytes) {
    const std::uint64_t lo = Transpose8x8(LoadLittle64(bytes));
    const std::uint64_t hi = Transpose8x8(LoadLittle64(bytes + 8));
    Planes x;
    KALVEX_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) {
        x[b] = static_cast<Word>(((lo >> (8 * b)) & 0xff) | ((hi >> (8 * b)) & 0xff) << 8);
    }
    return x;
}

inline void FromPlanes(const Planes& x, std::uint8_t* bytes) {
    std::uint64_t lo = 0, hi = 0;
    KALVEX_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) {
        lo |= static_cast<std::uint64_t>(x[b] & 0xff) << (8 * b);
        hi |= static_cast<std::uint64_t>((x[b] >> 8) & 0xff) << (8 * b);
    }
    StoreLittle64(bytes, Transpose8x8(lo));
    StoreLittle64(bytes + 8, Transpose8x8(hi));
}

// Row r of the result takes column c + r (ShiftRows) or c - r (its inverse):
// lane 4c + r moves down or up by 4r, modulo 16.
inline Word ShiftRowsPlane(Word p) {
    const Word d = p | p << 16;
    return (p & 0x1111) | ((d >> 4) & 0x2222) | ((d >> 8) & 0x4444) | ((d >> 12) & 0x8888);
}

inline Word InvShiftRowsPlane(Word p) {
    const Word d = p | p << 16;
    return (p & 0x1111) | ((d >> 12) & 0x2222) | ((d >> 8) & 0x4444) | ((d >> 4) & 0x8888);
}

// Row r of every column takes row r + 1 (or r + 2) of the same column: the
// rows of a column for MixColumns (aes_bitsliced_batch.hpp).
struct OneBlockRows {
    static Word RotateRows1(Word v) { return ((v >> 1) & 0x7777) | ((v << 3) & 0x8888); }
    static Word RotateRows2(Word v) { return ((v >> 2) & 0x3333) | ((v << 2) & 0xcccc); }
};

inline Planes MixColumns(const Planes& a) { return batch::MixColumns<OneBlockRows>(a); }
inline Planes InvMixColumns(const Planes& a) { return batch::InvMixColumns<OneBlockRows>(a); }

// Round key n from round key n - 1 and the substituted last word of the
// latter (lanes 0..3 of `sub`: bytes 12..15), rcon the round constant.
inline void NextRoundKey(Planes& key, const Planes& sub, unsigned rcon) {
    KALVEX_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) {
        const Word n = sub[b] & 0xf;
        const Word rot_word = (n >> 1) | ((n & 1) << 3);  // bytes 13, 14, 15, 12
        Word k = key[b];
        k ^= k << 4;
        k ^= k << 8;
        // The constant is public (the round number), so is the mask.
        const Word constant = ((rcon >> b) & 1) ? 0x1111 : 0;
        key[b] = (k ^ rot_word * 0x1111 ^ constant) & kStateLanes;
    }
}

constexpr std::array<std::uint8_t, 11> kRcon = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10,
                                                0x20, 0x40, 0x80, 0x1b, 0x36};

struct Schedule {
    Planes key[11];
};

// Round keys 1 to 10 from round key 0, the circuit on the last word alone.
inline void ExpandSchedule(Schedule& schedule) {
    for (unsigned n = 1; n <= 10; ++n) {
        Planes x;
        KALVEX_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b)
            x[b] = schedule.key[n - 1][b] >> 12;  // last word, lanes 0..3
        const Planes sub_word = circuits::SubBytes<Word>(x, 0xf);
        schedule.key[n] = schedule.key[n - 1];
        NextRoundKey(schedule.key[n], sub_word, kRcon[n]);
    }
}

// The rounds keep more live planes than there are registers, so the compiler
// spills some; the public functions run the work out of line and then burn
// the stack it used.
constexpr common::BurnSite kStackBurn = common::burn_sites::kAesBitsliced;

void EncryptOnStack(Block block, Key key) {
    // Both inputs are read before the block is written.
    Planes k = ToPlanes(key.data());
    Planes s = ToPlanes(block.data());
    for (unsigned n = 1; n <= 10; ++n) {
        // AddRoundKey with key n - 1; its last word (lanes 12..15) in 16..19.
        Planes x;
        KALVEX_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) x[b] = (s[b] ^ k[b]) | (k[b] & 0xf000) << 4;
        const Planes y = circuits::SubBytes<Word>(x, kEncryptionLanes);
        Planes sub_word;
        KALVEX_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) {
            s[b] = ShiftRowsPlane(y[b] & kStateLanes);
            sub_word[b] = y[b] >> 16;
        }
        NextRoundKey(k, sub_word, kRcon[n]);
        if (n < 10) s = MixColumns(s);
    }
    KALVEX_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) s[b] ^= k[b];
    FromPlanes(s, block.data());
    common::Wipe(&k, sizeof(k));
    common::Wipe(&s, sizeof(s));
}

void DecryptOnStack(Block block, Key key) {
    Schedule schedule;
    schedule.key[0] = ToPlanes(key.data());
    Planes s = ToPlanes(block.data());
    ExpandSchedule(schedule);
    KALVEX_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) s[b] ^= schedule.key[10][b];
    for (int n = 9; n >= 0; --n) {
        KALVEX_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) s[b] = InvShiftRowsPlane(s[b]);
        s = circuits::InvSubBytes<Word>(s, kStateLanes);
        KALVEX_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) s[b] ^= schedule.key[n][b];
        if (n > 0) s = InvMixColumns(s);
    }
    FromPlanes(s, block.data());
    common::Wipe(&schedule, sizeof(schedule));
    common::Wipe(&s, sizeof(s));
}

}  // namespace

void Encrypt(Block block, Key key) {
    common::RunThenBurnStack<kStackBurn>([&] { EncryptOnStack(block, key); });
}

void Decrypt(Block block, Key key) {
    common::RunThenBurnStack<kStackBurn>([&] { DecryptOnStack(block, key); });
}

void ExpandKeyPlanes(Key key, RoundKeyPlanes& out) {
    Schedule schedule;
    schedule.key[0] = ToPlanes(key.data());
    ExpandSchedule(schedule);
    for (std::size_t n = 0; n <= 10; ++n) {
        KALVEX_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) {
            out.planes[n][b] = static_cast<std::uint16_t>(schedule.key[n][b]);
        }
    }
    common::Wipe(&schedule, sizeof(schedule));
}

namespace {

// A batch in the planes of an unsigned integer W of 16 N bits, N = 4 or 2
// blocks: lane N p + k holds byte p of block k (p = 4c + r, column c, row r),
// so column c is the 4N lanes from 4N c and its row r the N lanes from
// 4N c + N r. ShiftRows moves row r by r columns: a rotation of the whole
// word by 4N r, masked to the row.
template <typename W>
struct IntegerSlicing {
    using Word = W;
    static constexpr unsigned kBits = 8 * sizeof(W);
    static constexpr std::size_t kBlocks = kBits / 16;
    static constexpr unsigned kN = kBits / 16;
    static_assert(kN == 2 || kN == 4);

    static constexpr W RowMask(unsigned r) {
        W m = 0;
        for (unsigned c = 0; c < 4; ++c) m |= ((W{1} << kN) - 1) << (4 * kN * c + kN * r);
        return m;
    }
    static constexpr W kRow0 = RowMask(0), kRow1 = RowMask(1), kRow2 = RowMask(2),
                       kRow3 = RowMask(3);

    static constexpr W RotateRight(W x, unsigned n) { return (x >> n) | (x << (kBits - n)); }

    // New lane L takes lane L + 4N r of row r.
    static W ShiftRows(W p) {
        return (p & kRow0) | (RotateRight(p, 4 * kN) & kRow1) | (RotateRight(p, 8 * kN) & kRow2) |
               (RotateRight(p, 12 * kN) & kRow3);
    }
    static W InvShiftRows(W p) {
        return (p & kRow0) | (RotateRight(p, 12 * kN) & kRow1) | (RotateRight(p, 8 * kN) & kRow2) |
               (RotateRight(p, 4 * kN) & kRow3);
    }
    static W RotateRows1(W v) {
        return ((v >> kN) & (kRow0 | kRow1 | kRow2)) | ((v << 3 * kN) & kRow3);
    }
    static W RotateRows2(W v) {
        return ((v >> 2 * kN) & (kRow0 | kRow1)) | ((v << 2 * kN) & (kRow2 | kRow3));
    }
    static W Ones() { return ~W{0}; }

    // Bit p of `bits` to the N lanes of byte p: the bits moved apart to
    // every N-th place in halving steps, then each copied to the N - 1
    // places above it.
    static W Positions(std::uint16_t bits) {
        W x = bits;
        if constexpr (kN == 4) {
            x = (x | x << 24) & 0x000000ff000000ffull;
            x = (x | x << 12) & 0x000f000f000f000full;
            x = (x | x << 6) & 0x0303030303030303ull;
            x = (x | x << 3) & 0x1111111111111111ull;
        } else {
            x = (x | x << 8) & 0x00ff00ffu;
            x = (x | x << 4) & 0x0f0f0f0fu;
            x = (x | x << 2) & 0x33333333u;
            x = (x | x << 1) & 0x55555555u;
        }
        return (x << kN) - x;
    }

    // Words to planes and back. Word n holds, in its byte j, byte
    // (8 / N) j + n / N of block n % N; its bit i of byte j is bit i of that
    // byte. Exchanging bit k of the word's number with bit k of the bit's
    // place in it (k = 0, 1, 2; three swaps of masked halves between pairs
    // of words) makes word b plane b, with lane 8j + n (bits 3.. of the
    // place, then the former word number): N p + k for byte p of block k.
    static void Exchange(batch::Planes<W>& w) {
        constexpr W kMasks[3] = {static_cast<W>(0x5555555555555555ull),
                                 static_cast<W>(0x3333333333333333ull),
                                 static_cast<W>(0x0f0f0f0f0f0f0f0full)};
        KALVEX_UNROLL_PLANES
        for (unsigned k = 0; k < 3; ++k) {
            KALVEX_UNROLL_PLANES
            for (unsigned n = 0; n < 8; ++n) {
                if (n & (1u << k)) continue;
                const W t = ((w[n] >> (1u << k)) ^ w[n | 1u << k]) & kMasks[k];
                w[n | 1u << k] ^= t;
                w[n] ^= t << (1u << k);
            }
        }
    }
    static constexpr std::size_t ByteOf(unsigned n, unsigned j) {
        return kBlockSize * (n % kN) + (8 / kN) * j + n / kN;
    }
    static batch::Planes<W> Load(const std::uint8_t* bytes) {
        batch::Planes<W> w;
        KALVEX_UNROLL_PLANES
        for (unsigned n = 0; n < 8; ++n) {
            W v = 0;
            for (unsigned j = 0; j < sizeof(W); ++j) v |= W{bytes[ByteOf(n, j)]} << (8 * j);
            w[n] = v;
        }
        Exchange(w);
        return w;
    }
    static void Store(batch::Planes<W> w, std::uint8_t* bytes) {
        Exchange(w);
        KALVEX_UNROLL_PLANES
        for (unsigned n = 0; n < 8; ++n) {
            for (unsigned j = 0; j < sizeof(W); ++j) {
                bytes[ByteOf(n, j)] = static_cast<std::uint8_t>(w[n] >> (8 * j));
            }
        }
    }
};

// The batch word: 64-bit where the machine computes on 64 bits (and in
// WebAssembly, whose 32-bit pointers sit beside 64-bit integer operations),
// 32-bit elsewhere.
#if UINTPTR_MAX > 0xffffffffu || defined(__wasm__)
using Slicing = IntegerSlicing<std::uint64_t>;
#else
using Slicing = IntegerSlicing<std::uint32_t>;
#endif
constexpr common::BurnSite kArrayStackBurn = common::burn_sites::kAesBitslicedArray;

// A single block takes the one-block code, whose encryption computes each
// round key as it goes: a batch of one would expand the key first.
template <bool kEncrypt>
void BlocksThenBurn(std::uint8_t* data, std::size_t blocks, Key key) {
    if (blocks == 1) {
        common::RunThenBurnStack<kStackBurn>(
            [&] { (kEncrypt ? EncryptOnStack : DecryptOnStack)(Block(data, kBlockSize), key); });
    } else if (blocks > 1) {
        common::RunThenBurnStack<kArrayStackBurn>(
            [&] { batch::CodeBlocks<Slicing, kEncrypt>(data, blocks, key); });
    }
}

}  // namespace

KALVEX_AES_ARRAY_FUNCTIONS(BlocksThenBurn)

}  // namespace kalvex::aes::bitsliced
