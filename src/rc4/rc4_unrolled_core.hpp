// SPDX-License-Identifier: MIT
// RC4 tuned for the dependency chain: the core of the unrolled backend
// (rc4_unrolled.cpp) and, on 32-bit x86, of its SSE2 build (rc4_sse2_i686.cpp).
// Everything here has internal linkage: each file keeps its own copy,
// compiled with its own flags.
//
// Both loops carry one chain from step to step: j += S[i] (plus a key byte in
// the key setup), and S[i] of the next step is a load from a permutation that
// the step just wrote. Written plainly, that load waits for the previous
// swap's stores, and byte-wide entries make the core treat neighbouring bytes
// as possibly the same memory, so a step costs a store-to-load round trip.
// Two changes take the loads off the chain:
//
//  - The permutation is worked on as 256 32-bit words in a private copy (one
//    word per entry: no two entries share a word), unpacked from the caller's
//    bytes at the start and packed back at the end, then wiped.
//  - S[i+1] is loaded one step ahead, right after the stores of step i-1, into
//    a register. Only step i's swap can still change it, and only when j lands
//    on i+1 (1 time in 256): that case is a rarely taken branch that takes the
//    value step i wrote, so the common path has no compare or select on the
//    chain, just two adds.
//
// The key setup runs in fully unrolled blocks of 16 steps. Its key bytes come
// from a private copy of the key followed by the key's first 16 bytes again,
// so a block's 16 key bytes are one run starting at i mod KeyLen, found once
// per block: the step itself has no modulo, counter or wrap test, only the
// add of S[i] + K[i] (computed beside the chain) to j, the zero-extension, the
// swap and the look-ahead.
//
// The keystream loop runs in fully unrolled passes of 32 bytes, so every index i+c is a
// constant offset from a register; it gathers eight output bytes into one
// 64-bit word (four into a 32-bit one on 32-bit machines) and XORs that with
// the data by one load and one store. Short
// inputs, where the unpacking would cost more than it saves, keep the
// byte-wide loop. Both loops start from the caller's indices and hand them
// back, so a stream can be continued across calls; every index is taken mod
// 256, so the passes need no alignment of i.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/open_array.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "kalvex_rc4_keystream.hpp"
#include "rc4/rc4_backends.hpp"

#if defined(__GNUC__) || defined(__clang__)
#define KALVEX_RARE(c) __builtin_expect(!!(c), 0)
// An empty asm in the rare branch keeps the compiler from turning it into a
// conditional move, which would put a compare and a select on the chain.
#define KALVEX_KEEP_BRANCH(v) __asm__ volatile("" : "+r"(v))
// Hides how a value was computed, so the compiler cannot re-associate a sum.
#define KALVEX_OPAQUE(v) __asm__("" : "+r"(v))
#else
#define KALVEX_OPAQUE(v) (void)0
#define KALVEX_RARE(c) (c)
#define KALVEX_KEEP_BRANCH(v) (void)0
#endif

// On 32-bit x86 a function whose frame holds a 16-byte aligned object, or
// any vector value (whose spill slot would need 16 bytes), realigns its
// stack and spends a register, one of seven, on the frame pointer; GCC
// aligns large local arrays so whenever SSE is on. There the two loops are
// functions of their own (KALVEX_RC4_OWN_FRAME) whose frames hold neither:
// the key setup's holds no array, the keystream's holds its word copy at
// 4-byte alignment, addressed from the stack pointer, and leaves the vector
// work on it (unpacking, packing, wiping) to functions of their own
// (KALVEX_RC4_VECTOR_FRAME). Each loop then has every register free for
// the chain. Elsewhere all of them are inlined.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define KALVEX_RC4_OWN_FRAME [[gnu::noinline]]
#define KALVEX_RC4_VECTOR_FRAME [[gnu::noinline]]
#else
#define KALVEX_RC4_OWN_FRAME inline
#define KALVEX_RC4_VECTOR_FRAME inline
#endif

namespace kalvex::rc4 {
namespace {

using WordState = std::array<std::uint32_t, kStateSize>;

constexpr bool kNarrowMachine = sizeof(void*) < 8;
// The word copies are 16-byte aligned for the vector packing, except on
// 32-bit machines (see KALVEX_RC4_OWN_FRAME), where it loads unaligned.
constexpr std::size_t kWordStateAlign = kNarrowMachine ? alignof(std::uint32_t) : 16;

KALVEX_RC4_VECTOR_FRAME void Unpack(WordState& words, const std::uint8_t* bytes) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < kStateSize; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        auto* w = reinterpret_cast<__m128i*>(words.data() + i);
        _mm_storeu_si128(w, _mm_unpacklo_epi16(lo, zero));
        _mm_storeu_si128(w + 1, _mm_unpackhi_epi16(lo, zero));
        _mm_storeu_si128(w + 2, _mm_unpacklo_epi16(hi, zero));
        _mm_storeu_si128(w + 3, _mm_unpackhi_epi16(hi, zero));
    }
#else
    for (std::size_t i = 0; i < kStateSize; ++i) words[i] = bytes[i];
#endif
}

// Every word holds a value below 256, so two saturating packs (32 to 16 bits
// signed, 16 to 8 bits unsigned) narrow them without a mask.
void Pack(std::uint8_t* bytes, const std::uint32_t* words) {
#if defined(__SSE2__)
    for (std::size_t i = 0; i < kStateSize; i += 16) {
        const auto* w = reinterpret_cast<const __m128i*>(words + i);
        const __m128i lo = _mm_packs_epi32(_mm_loadu_si128(w), _mm_loadu_si128(w + 1));
        const __m128i hi = _mm_packs_epi32(_mm_loadu_si128(w + 2), _mm_loadu_si128(w + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(lo, hi));
    }
#else
    for (std::size_t i = 0; i < kStateSize; ++i) bytes[i] = static_cast<std::uint8_t>(words[i]);
#endif
}

// Packs the word copy back into `bytes`, then wipes it.
KALVEX_RC4_VECTOR_FRAME void PackAndWipe(std::uint8_t* bytes, WordState& words) {
    Pack(bytes, words.data());
    common::Wipe(words.data(), sizeof words);
}

// The keystream one byte at a time on the caller's permutation: for short
// data, and for data that lies inside the permutation.
void CodeBytes(std::span<std::uint8_t> data, State state, Position& position) {
    detail::Rc4Keystream(data, state, position.i, position.j);
}

// Below this many bytes the byte-wide loop is faster than unpacking.
constexpr std::size_t kWordPathMinimum = 96;

// True when [a, a + a_size) and [b, b + b_size) share a byte.
bool Overlap(const void* a, std::size_t a_size, const void* b, std::size_t b_size) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + b_size && y < x + a_size;
}

// The swap of step i once j is known, on the word copy: `si` holds S[i] and
// `next` S[i+1] as loaded after the previous step. Returns S[j] (before the
// swap) and leaves S[i+1] in `si`, S[i+2] in `next`. With Index::kWraps, i+1
// and i+2 are taken mod 256 (the keystream's i cycles); with Index::kBelow256
// i stays below 256 and the array has two more words for the look-ahead past
// its end (the key setup, where j, below 256, never equals i+1 = 256).
enum class Index { kWraps, kBelow256 };
template <Index kIndex>
inline unsigned SwapAndLookAhead(std::uint32_t* s, unsigned i, unsigned j, unsigned& si,
                                 unsigned& next) {
    const unsigned mask = kIndex == Index::kWraps ? 0xff : ~0u;
    const unsigned sj = s[j];
    s[i] = sj;
    s[j] = si;
    if (KALVEX_RARE(j == ((i + 1) & mask))) {
        KALVEX_KEEP_BRANCH(next);
        next = si;
    }
    const unsigned after_next = s[(i + 2) & mask];
    si = next;
    next = after_next;
    return sj;
}

// One keystream step at index i; returns the output byte.
inline std::uint64_t Step(std::uint32_t* s, unsigned i, unsigned& j, unsigned& si, unsigned& next) {
    const unsigned old_si = si;
    j = (j + si) & 0xff;
    const unsigned sj = SwapAndLookAhead<Index::kWraps>(s, i, j, si, next);
    return s[(old_si + sj) & 0xff];
}

// The keystream is gathered a machine word at a time: 8 bytes on 64-bit
// machines, 4 on 32-bit ones, where a 64-bit word would take a register pair
// (and a double shift per byte) out of the few that the chain needs.
using KeystreamWordType = std::conditional_t<kNarrowMachine, std::uint32_t, std::uint64_t>;
constexpr unsigned kWordBytes = sizeof(KeystreamWordType);

// XORs kWordBytes data bytes with the keystream word whose byte b is output b.
inline void XorWord(std::uint8_t* d, KeystreamWordType ks) {
    if constexpr (std::endian::native == std::endian::little) {
        KeystreamWordType word;
        std::memcpy(&word, d, kWordBytes);
        word ^= ks;
        std::memcpy(d, &word, kWordBytes);
    } else {
        for (unsigned b = 0; b < kWordBytes; ++b) d[b] ^= static_cast<std::uint8_t>(ks >> (8 * b));
    }
}

// kWordBytes keystream steps at indices base+1.., gathered into one word
// whose byte b is output b.
inline KeystreamWordType KeystreamWord(std::uint32_t* s, unsigned base, unsigned& j, unsigned& si,
                                       unsigned& next) {
    KeystreamWordType ks = 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (unsigned b = 0; b < kWordBytes; ++b) {
        ks |= static_cast<KeystreamWordType>(Step(s, (base + 1 + b) & 0xff, j, si, next))
              << (8 * b);
    }
    return ks;
}

// One pass codes kBytesPerPass bytes (a divisor of 256, so i wraps between
// passes); the whole pass is unrolled so every index offset is a constant.
constexpr std::size_t kBytesPerPass = 32;

inline void CodePass(std::uint8_t* d, std::uint32_t* s, unsigned i, unsigned& j, unsigned& si,
                     unsigned& next) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (unsigned w = 0; w < kBytesPerPass / kWordBytes; ++w) {
        XorWord(d + kWordBytes * w, KeystreamWord(s, i + kWordBytes * w, j, si, next));
    }
}

// The key setup runs in blocks of kKsaBlock steps, each unrolled, so that
// S[i], S[i+2] and the key byte are constant offsets from two pointers.
constexpr unsigned kKsaBlock = 16;
using KeyWindow = std::array<std::uint8_t, kMaxKeySize + kKsaBlock>;

// Steps base..base+kKsaBlock-1 of the key setup, with key bytes kb[0..].
inline void KsaBlock(std::uint32_t* s, unsigned base, const std::uint8_t* kb, unsigned& j,
                     unsigned& si, unsigned& next) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#elif defined(__clang__)
#pragma unroll
#endif
    for (unsigned c = 0; c < kKsaBlock; ++c) {
        // S[i] + K[i] is ready before j is: adding it in one step keeps the
        // chain from j to j at one add and one zero-extension.
        unsigned t = si + kb[c];
        KALVEX_OPAQUE(t);
        j = (j + t) & 0xff;
        SwapAndLookAhead<Index::kBelow256>(s, base + c, j, si, next);
    }
}

// The 256 steps of the key setup over the key window of a key of n bytes.
KALVEX_RC4_OWN_FRAME void KsaSteps(std::uint32_t* s, const std::uint8_t* window, std::size_t n) {
    const std::size_t advance = kKsaBlock % n;
    std::size_t r = 0;  // i mod n at the start of the block
    unsigned j = 0;
    unsigned si = 0;    // S[0]
    unsigned next = 1;  // S[1]
    for (unsigned base = 0; base < kStateSize; base += kKsaBlock) {
        KsaBlock(s, base, window + r, j, si, next);
        r += advance;
        if (r >= n) r -= n;
    }
}

// The keystream over n bytes at d with the permutation `state`, worked on
// as words, from and back to `position`.
KALVEX_RC4_OWN_FRAME void CodeWithWords(std::uint8_t* state, std::uint8_t* d, std::size_t n,
                                        Position& position) {
    alignas(kWordStateAlign) WordState words;
    Unpack(words, state);
    std::uint32_t* s = words.data();
    unsigned i = position.i;
    unsigned j = position.j;
    unsigned si = s[(i + 1) & 0xff];
    unsigned next = s[(i + 2) & 0xff];
    // Single steps up to a multiple of kBytesPerPass (none for a fresh
    // stream); the mask then tells the compiler so, and every index of a pass
    // is a constant offset from i.
    for (; n > 0 && i % kBytesPerPass != 0; --n, ++d) {
        i = (i + 1) & 0xff;
        *d = static_cast<std::uint8_t>(*d ^ Step(s, i, j, si, next));
    }
    i &= 0xff & ~unsigned{kBytesPerPass - 1};
    for (; n >= kBytesPerPass; n -= kBytesPerPass, d += kBytesPerPass) {
        CodePass(d, s, i, j, si, next);
        i = (i + kBytesPerPass) & 0xff;
    }
    for (; n > 0; --n, ++d) {
        i = (i + 1) & 0xff;
        *d = static_cast<std::uint8_t>(*d ^ Step(s, i, j, si, next));
    }
    PackAndWipe(state, words);
    position = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j)};
}

// The key setup (a backend's make_key).
inline void MakeKeyWithWords(State state, std::span<const std::uint8_t> key) {
    // Two words past the end take the look-ahead loads of the last two
    // steps, whose values are never used.
    alignas(kWordStateAlign) std::array<std::uint32_t, kStateSize + 2> s;
    common::WipeOnExit wipe_s(s);
    for (unsigned i = 0; i < kStateSize; ++i) s[i] = i;
    s[kStateSize] = s[kStateSize + 1] = 0;
    // An empty key acts as an all-zero expanded key.
    static constexpr std::uint8_t kZero = 0;
    const std::uint8_t* k = key.empty() ? &kZero : key.data();
    const std::size_t n = key.empty() ? 1 : key.size();
    // The key followed by its first kKsaBlock bytes again (repeated as often
    // as a short key needs): the kKsaBlock key bytes of a block are then one
    // run from wherever in the key the block starts.
    KeyWindow window;
    common::WipeOnExit wipe_window(window);
    common::CopyBytes(window.data(), k, n);
    for (std::size_t b = n; b < n + kKsaBlock; ++b) window[b] = window[b - n];
    KsaSteps(s.data(), window.data(), n);
    // Where the steps have a frame of their own (32-bit x86), its prologue
    // saved registers of this frame, key bytes of the copy above among them.
    common::ClearBelowStackPointer();
    Pack(state.data(), s.data());
}

// The keystream (a backend's code), then the stack below the caller cleared
// as deep as the site kStackBurn: the spills of permutation entries that no
// named buffer covers (nothing where the build leaves none).
template <common::BurnSite kStackBurn>
inline void CodeWithWordState(std::span<std::uint8_t> data, State state, Position& position) {
    common::RunThenBurnStack<kStackBurn>([&] {
        // Short data, and data that lies inside the state (the word copy and
        // the word-wide XOR would see it change at other times), take the
        // byte loop.
        if (data.size() < kWordPathMinimum ||
            Overlap(data.data(), data.size(), state.data(), kStateSize)) {
            CodeBytes(data, state, position);
            return;
        }
        CodeWithWords(state.data(), data.data(), data.size(), position);
    });
}

}  // namespace
}  // namespace kalvex::rc4
