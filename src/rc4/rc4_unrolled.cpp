// RC4 tuned for the dependency chain.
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
// The keystream loop runs in fully unrolled passes of 32 bytes, so every index i+c is a
// constant offset from a register; it gathers eight output bytes into one
// 64-bit word and XORs that with the data by one load and one store. Short
// inputs, where the unpacking would cost more than it saves, keep the
// byte-wide loop.
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/wipe.hpp"
#include "rc4/rc4_backend.hpp"

#if defined(__GNUC__) || defined(__clang__)
#define KALVEX_RARE(c) __builtin_expect(!!(c), 0)
// An empty asm in the rare branch keeps the compiler from turning it into a
// conditional move, which would put a compare and a select on the chain.
#define KALVEX_KEEP_BRANCH(v) __asm__ volatile("" : "+r"(v))
#else
#define KALVEX_RARE(c) (c)
#define KALVEX_KEEP_BRANCH(v) (void)0
#endif

namespace kalvex::rc4 {
namespace {

using WordState = std::array<std::uint32_t, kRc4StateSize>;

void Unpack(WordState& words, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kRc4StateSize; ++i) words[i] = bytes[i];
}

void Pack(std::uint8_t* bytes, const WordState& words) {
    for (std::size_t i = 0; i < kRc4StateSize; ++i) bytes[i] = static_cast<std::uint8_t>(words[i]);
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
// swap) and leaves S[i+1] in `si`, S[i+2] in `next`.
inline unsigned SwapAndLookAhead(std::uint32_t* s, unsigned i, unsigned j, unsigned& si,
                                 unsigned& next) {
    const unsigned sj = s[j];
    s[i] = sj;
    s[j] = si;
    if (KALVEX_RARE(j == ((i + 1) & 0xff))) {
        KALVEX_KEEP_BRANCH(next);
        next = si;
    }
    const unsigned after_next = s[(i + 2) & 0xff];
    si = next;
    next = after_next;
    return sj;
}

// One keystream step at index i; returns the output byte.
inline std::uint64_t Step(std::uint32_t* s, unsigned i, unsigned& j, unsigned& si,
                          unsigned& next) {
    const unsigned old_si = si;
    j = (j + si) & 0xff;
    const unsigned sj = SwapAndLookAhead(s, i, j, si, next);
    return s[(old_si + sj) & 0xff];
}

// XORs eight data bytes with the keystream word whose byte b is output b.
inline void XorWord(std::uint8_t* d, std::uint64_t ks) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, d, 8);
        word ^= ks;
        std::memcpy(d, &word, 8);
    } else {
        for (unsigned b = 0; b < 8; ++b) d[b] ^= static_cast<std::uint8_t>(ks >> (8 * b));
    }
}

// Eight keystream steps at indices base+1..base+8, gathered into one word
// whose byte b is output b.
inline std::uint64_t KeystreamWord(std::uint32_t* s, unsigned base, unsigned& j, unsigned& si,
                                   unsigned& next) {
    std::uint64_t ks = 0;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (unsigned b = 0; b < 8; ++b) ks |= Step(s, (base + 1 + b) & 0xff, j, si, next) << (8 * b);
    return ks;
}

// One pass codes kBytesPerPass bytes (a divisor of 256, so i wraps between
// passes); the whole pass is unrolled so every index offset is a constant.
constexpr std::size_t kBytesPerPass = 32;

inline void CodePass(std::uint8_t* d, std::uint32_t* s, unsigned i, unsigned& j, unsigned& si,
                     unsigned& next) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (unsigned w = 0; w < kBytesPerPass / 8; ++w) {
        XorWord(d + 8 * w, KeystreamWord(s, i + 8 * w, j, si, next));
    }
}

}  // namespace

void MakeRC4KeyUnrolled(std::span<std::uint8_t, kRc4StateSize> state,
                        std::span<const std::uint8_t> key) {
    alignas(16) WordState s;
    common::WipeOnExit wipe_s(s);
    for (unsigned i = 0; i < kRc4StateSize; ++i) s[i] = i;
    // An empty key acts as an all-zero expanded key.
    static constexpr std::uint8_t kZero = 0;
    const std::uint8_t* k = key.empty() ? &kZero : key.data();
    const std::size_t n = key.empty() ? 1 : key.size();
    std::size_t r = 0;  // i mod n, kept by a counter (the wrap is a predictable branch)
    unsigned j = 0;
    unsigned si = 0;    // S[0]
    unsigned next = 1;  // S[1]
    for (unsigned i = 0; i < kRc4StateSize; ++i) {
        j = (j + si + k[r]) & 0xff;
        if (++r == n) r = 0;
        SwapAndLookAhead(s.data(), i, j, si, next);
    }
    Pack(state.data(), s);
}

void CodeRC4Unrolled(std::span<std::uint8_t> data, std::span<std::uint8_t, kRc4StateSize> state) {
    // Short data, and data that lies inside the state (the word copy and the
    // word-wide XOR would see it change at other times), take the byte loop.
    if (data.size() < kWordPathMinimum ||
        Overlap(data.data(), data.size(), state.data(), kRc4StateSize)) {
        CodeRC4(data, state);
        return;
    }
    alignas(16) WordState words;
    common::WipeOnExit wipe_words(words);
    Unpack(words, state.data());
    std::uint32_t* s = words.data();
    std::uint8_t* d = data.data();
    std::size_t n = data.size();
    unsigned i = 0;
    unsigned j = 0;
    unsigned si = s[1];
    unsigned next = s[2];
    for (; n >= kBytesPerPass; n -= kBytesPerPass, d += kBytesPerPass) {
        CodePass(d, s, i, j, si, next);
        i = (i + kBytesPerPass) & 0xff;
    }
    for (; n > 0; --n, ++d) {
        i = (i + 1) & 0xff;
        *d = static_cast<std::uint8_t>(*d ^ Step(s, i, j, si, next));
    }
    Pack(state.data(), words);
}

}  // namespace kalvex::rc4
