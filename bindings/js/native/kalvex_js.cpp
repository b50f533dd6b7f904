// SPDX-License-Identifier: MIT
// What the WebAssembly build adds beside the fourteen exports and the
// identification core, over the library's bulk calls (bulk/kalvex_bulk.h):
// RC4 with its stream indices carried from one call to the next, so that a
// piece longer than one buffer (a file read in chunks) can be coded buffer
// by buffer (CodeRC4 itself restarts the indices on every call); and AES-128
// in ECB over a buffer with one key expansion, the blocks coded as many at
// once as the AES array backend takes.
#include <cstddef>
#include <cstdint>

#include "bulk/kalvex_bulk.h"

// The JavaScript side lays the stream out as the struct is: the 256 bytes of
// the permutation, then i and j.
static_assert(sizeof(kalvex_bulk_rc4) == 258 && offsetof(kalvex_bulk_rc4, i) == 256 &&
              offsetof(kalvex_bulk_rc4, j) == 257);

extern "C" {

// Codes data[0, size) with the keystream of `stream`, its indices carried on.
__attribute__((used, visibility("default"))) void kalvex_js_rc4_stream(std::uint8_t* data,
                                                                       std::size_t size,
                                                                       kalvex_bulk_rc4* stream) {
    kalvex_bulk_rc4_code(stream, data, size);
}

// AES-128 ECB over the whole 16-byte blocks of data[0, size) (encrypt
// nonzero: the blocks of EncodeAes, else of DecodeAes); the bytes after them
// are untouched.
__attribute__((used, visibility("default"))) void kalvex_js_aes_ecb(std::uint8_t* data,
                                                                    std::size_t size,
                                                                    const std::uint8_t* key,
                                                                    int encrypt) {
    (encrypt ? kalvex_bulk_aes_encrypt : kalvex_bulk_aes_decrypt)(data, size, key);
}
}
