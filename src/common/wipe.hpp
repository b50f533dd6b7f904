// SPDX-License-Identifier: MIT
// Secure wipe of key material.
//
// Key copies, schedules and block buffers live on the stack of one call and
// are cleared before the call returns. A plain memset of a dead object may be
// removed by the optimiser, so the bytes are cleared through a volatile pointer
// and followed by a compiler barrier that claims to read the memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvex::common {

// Always inlined, at every optimisation level, so that no out-of-line copy
// exists for any caller to share.
#if defined(__GNUC__) || defined(__clang__)
#define KALVEX_WIPE_INLINE inline __attribute__((always_inline))
#else
#define KALVEX_WIPE_INLINE inline
#endif

KALVEX_WIPE_INLINE void Wipe(void* data, std::size_t size) noexcept {
    // Word stores through a volatile pointer: the compiler must emit every one
    // and cannot turn the loop into a memset call (whose start-up costs more
    // than the whole wipe of a key schedule).
    std::size_t i = 0;
#if (defined(__GNUC__) || defined(__clang__)) && !(defined(__i386__) && !defined(__SSE2__))
    // 16-byte stores where the object is aligned for them (SSE2 on x86-64;
    // the compiler splits them where the target has no such registers, but
    // on 32-bit x86 without SSE2 it builds each in a stack temporary and
    // copies that, so there the machine words below do it).
    using Wide = std::uint64_t __attribute__((vector_size(16)));
    // An object that does not start on a 16-byte boundary (the stack of
    // 32-bit Windows is only 4-byte aligned, so a burn area seldom does) has
    // its first bytes cleared one by one up to the boundary, and 16-byte
    // stores from there. Unrolled, so that wiping a schedule of known size
    // and alignment is a row of stores rather than a loop around one (a
    // single-block call wipes several).
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(data) % 16;
    const std::size_t lead = misaligned == 0 ? 0 : 16 - misaligned;
    if (lead < size) {
        volatile std::uint8_t* head = static_cast<volatile std::uint8_t*>(data);
        for (; i < lead; ++i) head[i] = 0;
        volatile Wide* wide =
            reinterpret_cast<volatile Wide*>(static_cast<std::uint8_t*>(data) + lead);
        const std::size_t count = (size - lead) / 16;
#pragma GCC unroll 32
        for (std::size_t j = 0; j < count; ++j) wide[j] = Wide{0, 0};
        i += 16 * count;
    }
#endif
    // Then machine words: 8 bytes on 64-bit targets, 4 on 32-bit ones (where
    // a 64-bit store is two anyway).
    using Word = std::uintptr_t;
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(Word) == 0) {
        volatile Word* words = static_cast<volatile Word*>(data);
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC unroll 32
#endif
        for (; i + sizeof(Word) <= size; i += sizeof(Word)) words[i / sizeof(Word)] = 0;
    }
    volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(data);
    for (; i < size; ++i) bytes[i] = 0;
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

// Wipes the object it guards when the scope ends, on every return path.
template <typename T>
class WipeOnExit {
  public:
    KALVEX_WIPE_INLINE explicit WipeOnExit(T& object) noexcept : object_(object) {}
    KALVEX_WIPE_INLINE ~WipeOnExit() { Wipe(&object_, sizeof(T)); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    T& object_;
};

}  // namespace kalvex::common
