// SPDX-License-Identifier: MIT
// What the WebAssembly build adds beside the fourteen exports and the
// identification core: RC4 with its stream indices carried from one call to
// the next, so that a piece longer than one buffer (a file read in chunks)
// can be coded buffer by buffer (CodeRC4 itself restarts the indices on
// every call); and AES-128 in ECB over a buffer, the single-block export
// called per block here rather than once per block from JavaScript.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kalvex.h"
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

// AES-128 ECB over the whole 16-byte blocks of data[0, size) (encrypt
// nonzero: EncodeAes, else DecodeAes); the bytes after them are untouched.
__attribute__((used, visibility("default"))) void kalvex_js_aes_ecb(std::uint8_t* data,
                                                                    std::size_t size,
                                                                    const std::uint8_t* key,
                                                                    int encrypt) {
    for (std::size_t off = 0; off + 16 <= size; off += 16) {
        if (encrypt) {
            EncodeAes(data + off, 15, key, 15);
        } else {
            DecodeAes(data + off, 15, key, 15);
        }
    }
}
}
