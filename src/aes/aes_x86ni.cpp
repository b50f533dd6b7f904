// AES-128 with the AES-NI instructions, one block per call with its key.
//
// The state and each round key are one 128-bit register holding the bytes in
// the standard's order (byte 0 lowest), exactly the layout of ExpandAesKey's
// output, so the results are the portable code's bit for bit.
//
// Round key i+1 from round key i = (w0 w1 w2 w3):
//   AESKEYGENASSIST(k, rcon) puts RotWord(SubWord(w3)) ^ rcon in its word 3;
//   broadcasting that word gives t = (u u u u), and the new key is
//     (w0, w0^w1, w0^w1^w2, w0^w1^w2^w3) ^ t,
//   the prefix XOR taken in two shift-and-XOR steps (by one word, then two)
//   that run beside the AESKEYGENASSIST, off the critical path.
//
// Encryption expands the key on the fly: each round key is used by AESENC as
// soon as it exists, so the rounds hide under the key schedule's chain.
// Decryption runs the same forward schedule, then the equivalent inverse
// cipher: AESDEC applies InvMixColumns after AddRoundKey, so the middle round
// keys 9..1 enter through AESIMC (InvMixColumns) and keys 10 and 0 as they are.
//
// Encryption keeps one round key and the state in registers. Decryption needs
// all eleven keys: on x86-64 they and the state fit in the 16 XMM registers;
// with the 8 of 32-bit mode the schedule lives in a local array (so no spill
// slot holds key material) that is wiped on return.
#include <immintrin.h>

#include "aes/aes_backend.hpp"
#include "common/wipe.hpp"

namespace kalvex::aes {
namespace {

template <int kRcon>
inline __m128i NextRoundKey(__m128i key) {
    const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, kRcon), 0xff);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 8));
    return _mm_xor_si128(key, assist);
}

inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The eleven round keys, kept as registers (or spilled, then wiped).
struct alignas(16) RoundKeyRegisters {
    __m128i k[11];
};

inline void ExpandAll(RoundKeyRegisters& s, __m128i k0) {
    s.k[0] = k0;
    s.k[1] = NextRoundKey<0x01>(s.k[0]);
    s.k[2] = NextRoundKey<0x02>(s.k[1]);
    s.k[3] = NextRoundKey<0x04>(s.k[2]);
    s.k[4] = NextRoundKey<0x08>(s.k[3]);
    s.k[5] = NextRoundKey<0x10>(s.k[4]);
    s.k[6] = NextRoundKey<0x20>(s.k[5]);
    s.k[7] = NextRoundKey<0x40>(s.k[6]);
    s.k[8] = NextRoundKey<0x80>(s.k[7]);
    s.k[9] = NextRoundKey<0x1b>(s.k[8]);
    s.k[10] = NextRoundKey<0x36>(s.k[9]);
}

// In 32-bit mode the schedule lives in its array, not in spill slots, and is
// wiped there. On x86-64 it never leaves the registers, so there is nothing
// in memory to wipe.
inline void KeepInMemory([[maybe_unused]] RoundKeyRegisters& s) {
#if !defined(__x86_64__)
    __asm__ __volatile__("" : : "r"(&s) : "memory");
#endif
}

inline void WipeSchedule([[maybe_unused]] RoundKeyRegisters& s) {
#if !defined(__x86_64__)
    common::SecureWipeObject(s);
#endif
}

}  // namespace

void EncodeAesX86Ni(std::span<std::uint8_t, kAesBlockSize> block,
                    std::span<const std::uint8_t, kAesKeySize> key) {
    // Both inputs are loaded before the block is written.
    __m128i k = Load(key.data());
    __m128i s = _mm_xor_si128(Load(block.data()), k);
    k = NextRoundKey<0x01>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x02>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x04>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x08>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x10>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x20>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x40>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x80>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x1b>(k);
    s = _mm_aesenc_si128(s, k);
    k = NextRoundKey<0x36>(k);
    s = _mm_aesenclast_si128(s, k);
    Store(block.data(), s);
}

void DecodeAesX86Ni(std::span<std::uint8_t, kAesBlockSize> block,
                    std::span<const std::uint8_t, kAesKeySize> key) {
    RoundKeyRegisters schedule;
    ExpandAll(schedule, Load(key.data()));
    KeepInMemory(schedule);
    __m128i s = _mm_xor_si128(Load(block.data()), schedule.k[10]);
    for (int i = 9; i >= 1; --i) s = _mm_aesdec_si128(s, _mm_aesimc_si128(schedule.k[i]));
    s = _mm_aesdeclast_si128(s, schedule.k[0]);
    Store(block.data(), s);
    WipeSchedule(schedule);
}

}  // namespace kalvex::aes
