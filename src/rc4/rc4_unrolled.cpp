// RC4 tuned for the dependency chain.
//
// Key setup: the key is walked in runs of its own length instead of through a
// 256-byte expanded copy, so there is neither the copy nor its wipe, and the
// inner loop has no modulo. The state is initialised eight bytes at a time.
//
// Keystream: each step is i += 1; j += S[i]; swap S[i], S[j]; output
// S[S[i] + S[j]]. The only loop-carried chain is j (an add and a load), so
// the loop is unrolled by eight with i a register constant per slot, and the
// eight keystream bytes are gathered into one 64-bit word that is XORed with
// the data by a single load and store; the byte loads of S by the out-of-order
// core overlap across slots.
#include <cstdint>
#include <cstring>

#include "rc4/rc4_backend.hpp"

namespace kalvex::rc4 {
namespace {

// One keystream step at index i (i already advanced); returns the output byte.
inline std::uint64_t Step(std::uint8_t* s, unsigned i, unsigned& j) {
    const unsigned si = s[i];
    j = (j + si) & 0xff;
    const unsigned sj = s[j];
    s[i] = static_cast<std::uint8_t>(sj);
    s[j] = static_cast<std::uint8_t>(si);
    return s[(si + sj) & 0xff];
}

// True when [a, a + a_size) and [b, b + b_size) share a byte.
bool Overlap(const void* a, std::size_t a_size, const void* b, std::size_t b_size) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + b_size && y < x + a_size;
}

}  // namespace

void MakeRC4KeyUnrolled(std::span<std::uint8_t, kRc4StateSize> state,
                        std::span<const std::uint8_t> key) {
    std::uint8_t* s = state.data();
    // Bytes 8w..8w+7 hold 8w..8w+7: the word 0x0706050403020100 plus w in
    // every byte lane.
    for (std::uint64_t w = 0; w < kRc4StateSize / 8; ++w) {
        const std::uint64_t word = 0x0706050403020100ull + w * 0x0808080808080808ull;
        std::memcpy(s + 8 * w, &word, 8);
    }
    const std::size_t n = key.size();
    unsigned j = 0;
    if (n == 0) {
        for (unsigned i = 0; i < kRc4StateSize; ++i) {
            const unsigned si = s[i];
            j = (j + si) & 0xff;
            s[i] = s[j];
            s[j] = static_cast<std::uint8_t>(si);
        }
        return;
    }
    const std::uint8_t* k = key.data();
    for (unsigned i = 0; i < kRc4StateSize;) {
        const std::size_t run = n < kRc4StateSize - i ? n : kRc4StateSize - i;
        for (std::size_t r = 0; r < run; ++r, ++i) {
            const unsigned si = s[i];
            j = (j + si + k[r]) & 0xff;
            s[i] = s[j];
            s[j] = static_cast<std::uint8_t>(si);
        }
    }
}

void CodeRC4Unrolled(std::span<std::uint8_t> data, std::span<std::uint8_t, kRc4StateSize> state) {
    // Word-wide XOR would let a data byte inside the state be read before an
    // earlier step of the same word rewrites it; such a call takes the
    // byte-at-a-time path.
    if (Overlap(data.data(), data.size(), state.data(), kRc4StateSize)) {
        CodeRC4(data, state);
        return;
    }
    std::uint8_t* s = state.data();
    std::uint8_t* d = data.data();
    std::size_t n = data.size();
    unsigned i = 0;
    unsigned j = 0;
    for (; n >= 8; n -= 8, d += 8) {
        std::uint64_t ks = Step(s, (i + 1) & 0xff, j);
        ks |= Step(s, (i + 2) & 0xff, j) << 8;
        ks |= Step(s, (i + 3) & 0xff, j) << 16;
        ks |= Step(s, (i + 4) & 0xff, j) << 24;
        ks |= Step(s, (i + 5) & 0xff, j) << 32;
        ks |= Step(s, (i + 6) & 0xff, j) << 40;
        ks |= Step(s, (i + 7) & 0xff, j) << 48;
        ks |= Step(s, (i + 8) & 0xff, j) << 56;
        i = (i + 8) & 0xff;
        std::uint64_t word;
        std::memcpy(&word, d, 8);
        word ^= ks;
        std::memcpy(d, &word, 8);
    }
    for (; n > 0; --n, ++d) {
        i = (i + 1) & 0xff;
        *d = static_cast<std::uint8_t>(*d ^ Step(s, i, j));
    }
}

}  // namespace kalvex::rc4
