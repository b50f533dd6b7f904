// SPDX-License-Identifier: MIT
// AES-128 with the AES-NI instructions, one block per call with its key: the
// code shared by the legacy-encoded backend (aes_x86ni.cpp) and the
// VEX-encoded one (aes_x86ni_avx.cpp). Each includes it with its own target
// flags; everything here has internal linkage, so the linker never hands one
// file's copy to the other.
//
// The state and each round key are one 128-bit register holding the bytes in
// the standard's order (byte 0 lowest), as the standard's key expansion lays
// out its words.
//
// Round key i+1 from round key i = (w0 w1 w2 w3):
//   AESKEYGENASSIST(x, rcon) reads only words 1 and 3 of x, and puts
//   RotWord(SubWord(x3)) ^ rcon = u in its word 3; with t = (u u u u) the new
//   key is  P(k) ^ t,  P(k) = (w0, w0^w1, w0^w1^w2, w0^w1^w2^w3),
//   the prefix XOR taken in two shift-and-XOR steps (by one word, then two).
// The chain from key to key runs only through word 3, so the schedule keeps a
// second register x whose word 3 is w3 (its other words are don't-cares):
//   x' = P(k) ^ AESKEYGENASSIST(x)   (word 3: P(k)_3 ^ u = w3')
//   k' = P(k) ^ broadcast(word 3 of the same AESKEYGENASSIST)
// Round after round the dependency is one AESKEYGENASSIST and one XOR; the
// broadcast and the prefix XOR of the full key run beside it. (Without x,
// the broadcast sits on the chain: one instruction more per round.)
//
// Encryption expands the key on the fly: each round key is used by AESENC as
// soon as it exists, so the rounds hide under the key schedule's chain.
// Decryption runs the same forward schedule, then the equivalent inverse
// cipher: AESDEC applies InvMixColumns before its AddRoundKey, where the
// inverse cipher has it after; InvMixColumns is linear, so the middle round
// keys 9..1 enter through AESIMC (InvMixColumns) and keys 10 and 0 as they are.
//
// Encryption keeps one round key and the state in registers. Decryption needs
// all eleven keys: on x86-64 they and the state fit in the 16 XMM registers;
// with the 8 of 32-bit mode keys 1..8 (already through AESIMC) live in a
// local array (so no spill slot holds key material) that is wiped on return,
// keys 10 and 9, made last and used first, stay in registers, and key 0 (the
// key itself) is loaded again from the caller's key for the last round. That
// load comes before the block is written, so a key inside the block is still
// read as it stood on entry. Each store counts in a single-block call: a
// call's stores limit how far consecutive calls overlap.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "aes/aes_backends.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"

namespace kalvex::aes {
namespace {

// P(k): word i becomes w0 ^ ... ^ wi.
inline __m128i PrefixXor(__m128i k) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 8));
}

// The key schedule as it runs: the round key and the chain register x.
struct ScheduleStep {
    __m128i key;
    __m128i x;
};

template <int kRcon>
inline void Advance(ScheduleStep& step) {
    const __m128i assist = _mm_aeskeygenassist_si128(step.x, kRcon);
    const __m128i prefix = PrefixXor(step.key);
    step.x = _mm_xor_si128(prefix, assist);
    step.key = _mm_xor_si128(prefix, _mm_shuffle_epi32(assist, 0xff));
}

inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Round keys 1..8 of decryption (key i in k[i - 1]), kept as registers (or
// in memory, aligned for whole 32-byte stores, then wiped).
struct alignas(32) RoundKeyRegisters {
    __m128i k[8];
};

// Runs the schedule from round key 0 (in `step`) through the given round
// constants, handing each new round key to `use` as soon as it exists.
template <int... kRcon, typename Use>
inline void RunSchedule(ScheduleStep& step, Use&& use) {
    ((Advance<kRcon>(step), use(step.key)), ...);
}

// The decryption schedule through round key 8: keys 1..8 into `s` in their
// StoredForm, each taken as soon as the forward schedule has its key.
// Decrypt keeps the operands of the first two rounds, key 10 as it is and
// key 9 through AESIMC, in registers: made last and used first, they never
// pass through a store and its forwarding.
//
// Where AESIMC is applied to keys 1..8: in 32-bit mode before they are
// stored, so each round loads its final operand and waits on nothing behind
// the load; on x86-64, where they stay in registers, in the rounds (the same
// data flow; the order the compiler schedules best there).
inline __m128i StoredForm(__m128i round_key) {
#if defined(__x86_64__)
    return round_key;
#else
    return _mm_aesimc_si128(round_key);
#endif
}

inline __m128i RoundOperand(__m128i stored) {
#if defined(__x86_64__)
    return _mm_aesimc_si128(stored);
#else
    return stored;
#endif
}

inline void ExpandThroughKey8(RoundKeyRegisters& s, ScheduleStep& step) {
    int n = 0;
    RunSchedule<0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80>(
        step, [&](__m128i round_key) { s.k[n++] = StoredForm(round_key); });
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
#if !defined(__x86_64__) && defined(__AVX__)
    // In four 32-byte stores where the file is built with AVX (the VEX
    // backend, which runs only where the CPU has it).
    using Wide = std::uint64_t __attribute__((vector_size(32)));
    volatile Wide* wide = reinterpret_cast<volatile Wide*>(&s);
    static_assert(sizeof s == 4 * sizeof(Wide));
    for (int i = 0; i < 4; ++i) wide[i] = Wide{};
    __asm__ __volatile__("" : : "r"(&s) : "memory");
#elif !defined(__x86_64__)
    common::Wipe(&s, sizeof s);
#endif
}

// Round key 0 for the last round of decryption: on x86-64 the register that
// has held it since the start, in 32-bit mode the key loaded again.
inline __m128i KeyForLastRound([[maybe_unused]] __m128i k0, [[maybe_unused]] Key key) {
#if defined(__x86_64__)
    return k0;
#else
    return Load(key.data());
#endif
}

inline void EncryptBlock(Block block, Key key) {
    // Both inputs are loaded before the block is written.
    const __m128i k0 = Load(key.data());
    ScheduleStep step{k0, k0};
    __m128i s = _mm_xor_si128(Load(block.data()), k0);
    RunSchedule<0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b>(
        step, [&](__m128i round_key) { s = _mm_aesenc_si128(s, round_key); });
    Advance<0x36>(step);
    s = _mm_aesenclast_si128(s, step.key);
    Store(block.data(), s);
}

inline void DecryptBlock(Block block, Key key) {
    RoundKeyRegisters schedule;
    const __m128i k0 = Load(key.data());
    ScheduleStep step{k0, k0};
    ExpandThroughKey8(schedule, step);
    KeepInMemory(schedule);
    Advance<0x1b>(step);
    const __m128i k9 = _mm_aesimc_si128(step.key);
    Advance<0x36>(step);
    __m128i s = _mm_xor_si128(Load(block.data()), step.key);
    s = _mm_aesdec_si128(s, k9);
    // Unrolled, every k[i] is a register of its own; a loop would index the
    // array, and the compiler would keep the schedule in memory (unwiped on
    // x86-64) and reload it in the rounds.
#if defined(__clang__)
#pragma unroll
#elif defined(__GNUC__)
#pragma GCC unroll 8
#endif
    for (int i = 8; i >= 1; --i) s = _mm_aesdec_si128(s, RoundOperand(schedule.k[i - 1]));
    s = _mm_aesdeclast_si128(s, KeyForLastRound(k0, key));
    Store(block.data(), s);
    WipeSchedule(schedule);
}

// ---- many blocks under one key ---------------------------------------------
//
// The key is expanded once for the whole call: the eleven round keys of
// encryption, or those of the equivalent inverse cipher (1..9 through
// AESIMC), in an array that is wiped on return. Several blocks are in flight
// at once, each round key applied to all of them in turn, so the AES units'
// latency is hidden behind the other blocks. The lanes type says how wide a
// vector is (one block for AES-NI; two or four for VAES): its V, kBlocks and
// the operations on V, each applying to every block in the vector.

struct alignas(16) RoundKeys {
    __m128i k[11];
};

inline void ExpandKeys(RoundKeys& r, Key key, bool decrypt) {
    const __m128i k0 = Load(key.data());
    ScheduleStep step{k0, k0};
    r.k[0] = k0;
    int n = 1;
    RunSchedule<0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36>(
        step, [&](__m128i round_key) { r.k[n++] = round_key; });
    if (decrypt) {
        for (int i = 1; i <= 9; ++i) r.k[i] = _mm_aesimc_si128(r.k[i]);
    }
}

// A lanes type `Name`: the vector type `Vector` holding `blocks` blocks, and
// the intrinsics on it; Finish() runs when an array call is done.
#define KALVEX_AES_LANES(Name, Vector, blocks, broadcast, load, store, xor_op, enc, enclast, dec,  \
                         declast, finish)                                                          \
    struct Name {                                                                                  \
        using V = Vector;                                                                          \
        static constexpr std::size_t kBlocks = blocks;                                             \
        static V Broadcast(__m128i k) { return broadcast(k); }                                     \
        static V LoadBlocks(const std::uint8_t* p) { return load(reinterpret_cast<const V*>(p)); } \
        static void StoreBlocks(std::uint8_t* p, V v) { store(reinterpret_cast<V*>(p), v); }       \
        static V Xor(V a, V b) { return xor_op(a, b); }                                            \
        static V Enc(V s, V k) { return enc(s, k); }                                               \
        static V EncLast(V s, V k) { return enclast(s, k); }                                       \
        static V Dec(V s, V k) { return dec(s, k); }                                               \
        static V DecLast(V s, V k) { return declast(s, k); }                                       \
        static void Finish() { finish(); }                                                         \
    }

inline __m128i Same(__m128i k) { return k; }
inline void NothingToFinish() {}

// One block to a 128-bit register: the AES-NI lanes.
KALVEX_AES_LANES(Lanes128, __m128i, 1, Same, _mm_loadu_si128, _mm_storeu_si128, _mm_xor_si128,
                 _mm_aesenc_si128, _mm_aesenclast_si128, _mm_aesdec_si128, _mm_aesdeclast_si128,
                 NothingToFinish);

// kVectors vectors of blocks at `p`, each round key applied to all of them
// before the next round.
template <typename Lanes, int kVectors, bool kEncrypt>
inline void CodeVectors(std::uint8_t* p, const typename Lanes::V (&keys)[11]) {
    using V = typename Lanes::V;
    constexpr std::size_t kStride = 16 * Lanes::kBlocks;
    V s[kVectors];
#pragma GCC unroll 16
    for (int j = 0; j < kVectors; ++j) {
        s[j] = Lanes::Xor(Lanes::LoadBlocks(p + kStride * j), keys[kEncrypt ? 0 : 10]);
    }
#pragma GCC unroll 9
    for (int round = 1; round <= 9; ++round) {
        const V k = keys[kEncrypt ? round : 10 - round];
#pragma GCC unroll 16
        for (int j = 0; j < kVectors; ++j)
            s[j] = kEncrypt ? Lanes::Enc(s[j], k) : Lanes::Dec(s[j], k);
    }
#pragma GCC unroll 16
    for (int j = 0; j < kVectors; ++j) {
        const V k = keys[kEncrypt ? 10 : 0];
        Lanes::StoreBlocks(p + kStride * j,
                           kEncrypt ? Lanes::EncLast(s[j], k) : Lanes::DecLast(s[j], k));
    }
}

// ECB over `blocks` blocks at `data`: groups of kVectors vectors, then
// single vectors, then (for vectors of several blocks) single blocks. The
// round keys are wiped; the state and key copies the compiler spills beside
// them are burnt, as deep as the site kBurn is measured to reach
// (common/burn_depths.hpp).
// The work, in a frame of its own: inlined into its caller, its spills
// would lie in the caller's frame, above what the burn clears (and the
// burn's measurement would not see them).
template <typename Lanes, int kVectors, bool kEncrypt>
__attribute__((noinline)) void CodeBlocksWork(std::uint8_t* data, std::size_t blocks, Key key) {
    RoundKeys r;
    ExpandKeys(r, key, !kEncrypt);
    typename Lanes::V keys[11];
    for (int i = 0; i < 11; ++i) keys[i] = Lanes::Broadcast(r.k[i]);
    constexpr std::size_t kGroup = kVectors * Lanes::kBlocks;
    for (; blocks >= kGroup; blocks -= kGroup, data += 16 * kGroup) {
        CodeVectors<Lanes, kVectors, kEncrypt>(data, keys);
    }
    for (; blocks >= Lanes::kBlocks; blocks -= Lanes::kBlocks, data += 16 * Lanes::kBlocks) {
        CodeVectors<Lanes, 1, kEncrypt>(data, keys);
    }
    if constexpr (Lanes::kBlocks > 1) {
        for (; blocks > 0; --blocks, data += 16) CodeVectors<Lanes128, 1, kEncrypt>(data, r.k);
    }
    common::Wipe(&keys, sizeof keys);
    common::Wipe(&r, sizeof r);
}

template <typename Lanes, int kVectors, bool kEncrypt, common::BurnSite kBurn>
inline void CodeBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    common::RunThenBurnStack<kBurn>(
        [&] { CodeBlocksWork<Lanes, kVectors, kEncrypt>(data, blocks, key); });
    Lanes::Finish();
}

// AES-NI's arrays: eight blocks in flight.
template <bool kEncrypt>
constexpr auto* CodeBlocksWithAesNi =
    CodeBlocks<Lanes128, 8, kEncrypt, common::burn_sites::kAesNiArray>;

// The arrays of a VAES backend: four vectors of `Lanes` in flight, burnt as
// deep as its site kBurn is measured to reach.
template <typename Lanes, common::BurnSite kBurn>
struct FourVectorsInFlight {
    template <bool kEncrypt>
    static constexpr auto* Run = CodeBlocks<Lanes, 4, kEncrypt, kBurn>;
};

}  // namespace
}  // namespace kalvex::aes
