// SPDX-License-Identifier: MIT
// C entry points of the RC4 family.
#include "common/backend_list.hpp"
#include "common/clear_registers.hpp"
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "exports/entry_point.hpp"
#include "rc4/rc4_backends.hpp"

namespace {

namespace rc4 = kalvex::rc4;

// min(|key_len|, 256), without overflow at INT32_MIN.
std::size_t Rc4KeyBytes(std::int32_t key_len) {
    const std::int64_t magnitude = key_len < 0 ? -static_cast<std::int64_t>(key_len) : key_len;
    return magnitude < 256 ? static_cast<std::size_t>(magnitude) : rc4::kMaxKeySize;
}

}  // namespace

KALVEX_ENTRY_POINT MakeRC4Key(uint8_t* State, int32_t, const uint8_t* Key, int32_t KeyHigh,
                              int32_t KeyLen) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    // Every backend reads the whole key before it writes State, so a key that
    // lies inside State reads as it stood on entry. A key array with at least
    // the bytes used is used in place; a shorter one through a private copy,
    // zero-padded.
    kalvex::common::WithValueArray<rc4::kMaxKeySize>(
        Key, KeyHigh, kalvex::common::ValueArrayUse::kInPlaceIfWhole,
        [&](std::span<const std::uint8_t> key) {
            kalvex::common::CallChosen<rc4::kBackendList, &rc4::Backend::make_key>(
                rc4::State(State, rc4::kStateSize), key);
        },
        Rc4KeyBytes(KeyLen));
}

// The indices restart at zero on every call.
KALVEX_ENTRY_POINT CodeRC4(uint8_t* Data, int32_t, int32_t Len, uint8_t* State, int32_t) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    if (Len <= 0) return;
    rc4::Position position;
    // Where the call left the indices: j depends on the state.
    kalvex::common::WipeOnExit wipe_position(position);
    kalvex::common::CallChosen<rc4::kBackendList, &rc4::Backend::code>(
        std::span<std::uint8_t>(Data, static_cast<std::size_t>(Len)),
        rc4::State(State, rc4::kStateSize), position);
}
