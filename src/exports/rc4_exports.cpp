// C entry points of the RC4 family.
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "kalvex.h"
#include "rc4/rc4_backend.hpp"

namespace {

using namespace kalvex::rc4;

// min(|key_len|, 256), without overflow at INT32_MIN.
std::size_t Rc4KeyBytes(std::int32_t key_len) {
    const std::int64_t magnitude = key_len < 0 ? -static_cast<std::int64_t>(key_len) : key_len;
    return magnitude < 256 ? static_cast<std::size_t>(magnitude) : kRc4MaxKeySize;
}

}  // namespace

extern "C" {

KALVEX_API void KALVEX_CALL MakeRC4Key(uint8_t* State, int32_t, const uint8_t* Key,
                                       int32_t KeyHigh, int32_t KeyLen) {
    // Every backend reads the whole key before it writes State, so a key that
    // lies inside State reads as it stood on entry. A key array with at least
    // key_bytes elements is used in place; a shorter one through a private
    // copy, zero-padded.
    const std::size_t key_bytes = Rc4KeyBytes(KeyLen);
    const std::span<std::uint8_t, kRc4StateSize> state(State, kRc4StateSize);
    if (kalvex::common::ValueArrayCount(KeyHigh, key_bytes) == key_bytes) {
        ChosenRc4Backend().make_key(state, std::span<const std::uint8_t>(Key, key_bytes));
        return;
    }
    std::array<std::uint8_t, kRc4MaxKeySize> key_copy;
    kalvex::common::WipeOnExit wipe_key(key_copy);
    kalvex::common::CopyValueArray(key_copy, Key, KeyHigh, key_bytes);
    ChosenRc4Backend().make_key(state, std::span<const std::uint8_t>(key_copy.data(), key_bytes));
}

KALVEX_API void KALVEX_CALL CodeRC4(uint8_t* Data, int32_t, int32_t Len, uint8_t* State,
                                    int32_t) {
    if (Len <= 0) return;
    ChosenRc4Backend().code(std::span<std::uint8_t>(Data, static_cast<std::size_t>(Len)),
                            std::span<std::uint8_t, kRc4StateSize>(State, kRc4StateSize));
}

}  // extern "C"
