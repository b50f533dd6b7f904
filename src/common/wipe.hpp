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

inline void SecureWipe(void* data, std::size_t size) noexcept {
    // Word stores through a volatile pointer: the compiler must emit every one
    // and cannot turn the loop into a memset call (whose start-up costs more
    // than the whole wipe of a key schedule).
    std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
    // 16-byte stores where the object is aligned for them (SSE2 on x86-64;
    // the compiler splits them where the target has no such registers).
    using Wide = std::uint64_t __attribute__((vector_size(16)));
    if (reinterpret_cast<std::uintptr_t>(data) % 16 == 0) {
        volatile Wide* wide = static_cast<volatile Wide*>(data);
        for (; i + 16 <= size; i += 16) wide[i / 16] = Wide{0, 0};
    }
#endif
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint64_t) == 0) {
        volatile std::uint64_t* words = static_cast<volatile std::uint64_t*>(data);
        for (; i + 8 <= size; i += 8) words[i / 8] = 0;
    }
    volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(data);
    for (; i < size; ++i) bytes[i] = 0;
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

// Wipes a whole object (an array, a schedule struct) in place.
template <typename T>
inline void SecureWipeObject(T& object) noexcept {
    SecureWipe(&object, sizeof(T));
}

// Wipes the object it guards when the scope ends, on every return path.
template <typename T>
class WipeOnExit {
public:
    explicit WipeOnExit(T& object) noexcept : object_(object) {}
    ~WipeOnExit() { SecureWipeObject(object_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& object_;
};

}  // namespace kalvex::common
