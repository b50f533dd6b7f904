// SPDX-License-Identifier: MIT
// What the WebAssembly build adds beside the fourteen exports and the
// identification core: RC4 with its stream indices carried from one call to
// the next, so that a piece longer than one buffer (a file read in chunks)
// can be coded buffer by buffer. CodeRC4 itself restarts the indices on
// every call.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kalvex_rc4_keystream.hpp"

extern "C" {

// Codes data[0, size) with the keystream of state[0, 256), the indices read
// from and written back to indices[0] (i) and indices[1] (j).
__attribute__((used, visibility("default"))) void kalvex_js_rc4_stream(std::uint8_t* data,
                                                                       std::size_t size,
                                                                       std::uint8_t* state,
                                                                       std::uint8_t* indices) {
    kalvex::detail::Rc4Keystream(std::span<std::uint8_t>(data, size),
                                 std::span<std::uint8_t, 256>(state, 256), indices[0], indices[1]);
}
}
