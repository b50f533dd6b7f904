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
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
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
