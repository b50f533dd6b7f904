// SPDX-License-Identifier: MIT
// Private copies of value open arrays.
//
// A value open array arrives as (address of element 0, highest index). The
// cipher reads a fixed leading part of it (8 DES key bytes, 16 IDEA or AES key
// bytes, 52 IDEA subkey words, up to 256 RC4 key bytes). We take exactly
// min(highest index + 1, part size) elements - none when the highest index is
// negative - and zero-fill the rest of the part. So a huge highest index never
// makes a call copy more than the cipher uses, a short array never makes us
// read past the caller's last element, and every read of the input is finished
// before the caller's in-place buffers are written (aliasing is harmless).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/wipe.hpp"

namespace kalvex::common {

// Copies `bytes` bytes with plain loads and stores (16 at a time, then one
// at a time). The empty asm statements hide the index from the optimiser, so
// the loops never become a call of the C library's memcpy: the library makes
// no platform calls, and the vector code of some C libraries leaves copied
// key bytes in registers (zmm16-31) that the exports do not clear.
KALVEX_WIPE_INLINE void CopyBytes(void* to, const void* from, std::size_t bytes) noexcept {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __builtin_memcpy(out + i, in + i, 16);
        __asm__("" : "+r"(i));
    }
    for (; i < bytes; ++i) {
        out[i] = in[i];
        __asm__("" : "+r"(i));
    }
}

// Number of elements to take from a value array whose highest index is
// `high`, when the cipher reads at most `wanted` elements.
constexpr std::size_t ValueArrayCount(std::int32_t high, std::size_t wanted) noexcept {
    if (high < 0) return 0;
    const std::size_t available = static_cast<std::size_t>(high) + 1;
    return available < wanted ? available : wanted;
}

// How a body may see the array.
enum class ValueArrayUse {
    // Always through the private copy.
    kCopy,
    // The caller's own elements when it holds all that are read: only for a
    // body that reads all of them before it writes anything.
    kInPlaceIfWhole,
};

// Runs `body` with the first `wanted` (at most N) elements of the value array
// at `source` with highest index `high`, as a span of exactly `wanted`
// elements: the caller's elements or a private copy, zero-padded to N, that
// is wiped when the body returns.
template <std::size_t N, typename T, typename Body>
inline void WithValueArray(const T* source, std::int32_t high, ValueArrayUse use, Body&& body,
                           std::size_t wanted = N) noexcept {
    const std::size_t count = ValueArrayCount(high, wanted < N ? wanted : N);
    if (use == ValueArrayUse::kInPlaceIfWhole && count == wanted) [[likely]] {
        body(std::span<const T>(source, wanted));
        return;
    }
    std::array<T, N> copy{};
    WipeOnExit wipe_copy(copy);
    CopyBytes(copy.data(), source, count * sizeof(T));
    body(std::span<const T>(copy.data(), wanted));
}

}  // namespace kalvex::common
