// SPDX-License-Identifier: MIT
// AES-128 with the ARMv8 cryptography extension, one block per call with its
// key.
//
// The state and each round key are one 128-bit register holding the bytes in
// the standard's order (byte 0 in lane 0). AESE(s, k) is ShiftRows and
// SubBytes of s ^ k, AESMC is MixColumns; so a round of the standard is
// AESMC(AESE(s, k)) with the round key entering one instruction early, and
// the last round key is a plain XOR. AESD(s, k) is InvShiftRows and
// InvSubBytes of s ^ k and AESIMC is InvMixColumns: decryption runs the
// equivalent inverse cipher, the middle round keys passed through AESIMC.
//
// Key schedule. There is no key-assist instruction; SubWord comes from AESE
// with a zero key on the last word copied into all four columns: ShiftRows
// only exchanges bytes between columns, which are equal, so the result is
// SubWord of that word in every column. RotWord is then a rotation of each
// 32-bit lane by 8 bits, and the new key is the running XOR of the previous
// key's words with that word (and the round constant) added to each.
//
// The instructions take the same time for every operand. The schedule stays
// in the 32 vector registers (decryption keeps all eleven keys there), so no
// key-dependent value goes to memory.
#include <arm_neon.h>

#include "aes/aes_backends.hpp"
#include "common/cpu_features.hpp"

namespace kalvex::aes::armv8 {
namespace {

// w0..w3 -> w0, w0^w1, w0^w1^w2, w0^w1^w2^w3.
inline uint8x16_t PrefixXor(uint8x16_t k) {
    const uint8x16_t zero = vdupq_n_u8(0);
    k = veorq_u8(k, vextq_u8(zero, k, 12));    // shifted up by one word
    return veorq_u8(k, vextq_u8(zero, k, 8));  // and by two
}

inline uint8x16_t NextRoundKey(uint8x16_t key, std::uint32_t rcon) {
    const uint8x16_t last = vreinterpretq_u8_u32(vdupq_laneq_u32(vreinterpretq_u32_u8(key), 3));
    const uint32x4_t sub = vreinterpretq_u32_u8(vaeseq_u8(last, vdupq_n_u8(0)));
    // RotWord on each lane (bytes b0 b1 b2 b3 -> b1 b2 b3 b0), then Rcon.
    const uint32x4_t word =
        veorq_u32(vorrq_u32(vshrq_n_u32(sub, 8), vshlq_n_u32(sub, 24)), vdupq_n_u32(rcon));
    return veorq_u8(PrefixXor(key), vreinterpretq_u8_u32(word));
}

constexpr std::uint32_t kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10,
                                     0x20, 0x40, 0x80, 0x1b, 0x36};

}  // namespace

void Encrypt(Block block, Key key) {
    // Both inputs are loaded before the block is written.
    uint8x16_t k = vld1q_u8(key.data());
    uint8x16_t s = vld1q_u8(block.data());
#pragma GCC unroll 10
    for (int n = 1; n <= 9; ++n) {
        s = vaesmcq_u8(vaeseq_u8(s, k));
        k = NextRoundKey(k, kRcon[n]);
    }
    s = vaeseq_u8(s, k);
    k = NextRoundKey(k, kRcon[10]);
    vst1q_u8(block.data(), veorq_u8(s, k));
}

void Decrypt(Block block, Key key) {
    uint8x16_t k[11];
    k[0] = vld1q_u8(key.data());
    uint8x16_t s = vld1q_u8(block.data());
#pragma GCC unroll 10
    for (int n = 1; n <= 10; ++n) k[n] = NextRoundKey(k[n - 1], kRcon[n]);
    s = vaesdq_u8(s, k[10]);
#pragma GCC unroll 9
    for (int n = 9; n >= 1; --n) s = vaesdq_u8(vaesimcq_u8(s), vaesimcq_u8(k[n]));
    vst1q_u8(block.data(), veorq_u8(s, k[0]));
}

namespace {

// Many blocks under one key: the eleven round keys made once (decryption's
// middle ones through AESIMC), kN blocks in flight, each round key applied
// to all of them before the next. All in registers (11 keys and up to eight
// states of the 32).
struct RoundKeys {
    uint8x16_t k[11];
};

inline RoundKeys ExpandKeys(Key key, bool decrypt) {
    RoundKeys r;
    r.k[0] = vld1q_u8(key.data());
#pragma GCC unroll 10
    for (int n = 1; n <= 10; ++n) r.k[n] = NextRoundKey(r.k[n - 1], kRcon[n]);
    if (decrypt) {
#pragma GCC unroll 9
        for (int n = 1; n <= 9; ++n) r.k[n] = vaesimcq_u8(r.k[n]);
    }
    return r;
}

template <int kN, bool kEncrypt>
inline void CodeGroup(std::uint8_t* p, const RoundKeys& r) {
    uint8x16_t s[kN];
#pragma GCC unroll 8
    for (int j = 0; j < kN; ++j) s[j] = vld1q_u8(p + 16 * j);
    if constexpr (kEncrypt) {
#pragma GCC unroll 9
        for (int n = 0; n <= 8; ++n) {
#pragma GCC unroll 8
            for (int j = 0; j < kN; ++j) s[j] = vaesmcq_u8(vaeseq_u8(s[j], r.k[n]));
        }
#pragma GCC unroll 8
        for (int j = 0; j < kN; ++j)
            vst1q_u8(p + 16 * j, veorq_u8(vaeseq_u8(s[j], r.k[9]), r.k[10]));
    } else {
#pragma GCC unroll 8
        for (int j = 0; j < kN; ++j) s[j] = vaesdq_u8(s[j], r.k[10]);
#pragma GCC unroll 9
        for (int n = 9; n >= 1; --n) {
#pragma GCC unroll 8
            for (int j = 0; j < kN; ++j) s[j] = vaesdq_u8(vaesimcq_u8(s[j]), r.k[n]);
        }
#pragma GCC unroll 8
        for (int j = 0; j < kN; ++j) vst1q_u8(p + 16 * j, veorq_u8(s[j], r.k[0]));
    }
}

template <bool kEncrypt>
inline void CodeBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    const RoundKeys r = ExpandKeys(key, !kEncrypt);
    constexpr int kInFlight = 8;
    for (; blocks >= kInFlight; blocks -= kInFlight, data += 16 * kInFlight) {
        CodeGroup<kInFlight, kEncrypt>(data, r);
    }
    for (; blocks > 0; --blocks, data += 16) CodeGroup<1, kEncrypt>(data, r);
}

}  // namespace

KALVEX_AES_ARRAY_FUNCTIONS(CodeBlocks)

}  // namespace kalvex::aes::armv8
