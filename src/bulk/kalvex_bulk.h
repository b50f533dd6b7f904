/* SPDX-License-Identifier: MIT */
/*
 * kalvex_bulk.h - the library's internal bulk interface, for its own
 * consumers (the command-line tool, the SQL extensions, the Python module):
 * ECB over many whole blocks with one key setup per call, and the RC4
 * keystream continued from one call to the next.
 *
 * Not part of the library's ABI: the shared library and the DLL export
 * none of these names (they are hidden); a consumer links the static
 * library, kalvex_static. The C++ spelling of the same interface is
 * bulk/bulk.hpp.
 *
 * The block functions code the len / block-size whole blocks at `data` in
 * place (ECB, in the byte order of the single-block exports) and leave the
 * bytes after the last whole block untouched; len below one block does
 * nothing. The key is exactly the cipher's key size (DES 8 bytes, parity bits
 * ignored; IDEA 16, this library's key schedule; AES-128 16) and is read as it
 * stood on entry, even where it lies inside `data`. Nothing of the key, its
 * schedule or the data is left on the stack or in the registers the caller
 * does not preserve when a call returns.
 */
#ifndef KALVEX_BULK_H
#define KALVEX_BULK_H

#include <stddef.h>
#include <stdint.h>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define KALVEX_BULK_API __attribute__((visibility("hidden")))
#else
#define KALVEX_BULK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KALVEX_BULK_DES_BLOCK_SIZE 8
#define KALVEX_BULK_DES_KEY_SIZE 8
#define KALVEX_BULK_IDEA_BLOCK_SIZE 8
#define KALVEX_BULK_IDEA_KEY_SIZE 16
#define KALVEX_BULK_AES_BLOCK_SIZE 16
#define KALVEX_BULK_AES_KEY_SIZE 16

/* DES in ECB: the bytes of EncodeArrayDES / DecodeArrayDES, at any length. */
KALVEX_BULK_API void kalvex_bulk_des_encrypt(uint8_t *data, size_t len, const uint8_t *key);
KALVEX_BULK_API void kalvex_bulk_des_decrypt(uint8_t *data, size_t len, const uint8_t *key);

/* IDEA in ECB: the bytes of EncodeArrayIdea / DecodeArrayIdea. */
KALVEX_BULK_API void kalvex_bulk_idea_encrypt(uint8_t *data, size_t len, const uint8_t *key);
KALVEX_BULK_API void kalvex_bulk_idea_decrypt(uint8_t *data, size_t len, const uint8_t *key);

/* AES-128 in ECB: EncodeAes / DecodeAes on each whole block. */
KALVEX_BULK_API void kalvex_bulk_aes_encrypt(uint8_t *data, size_t len, const uint8_t *key);
KALVEX_BULK_API void kalvex_bulk_aes_decrypt(uint8_t *data, size_t len, const uint8_t *key);

/* An RC4 keystream whose indices carry over from one call to the next: data
 * coded in pieces of any sizes gets the bytes of one CodeRC4 call over the
 * whole. The struct holds secrets: end it with kalvex_bulk_rc4_wipe. */
typedef struct kalvex_bulk_rc4 {
    uint8_t state[256];
    uint8_t i;
    uint8_t j;
} kalvex_bulk_rc4;

/* The permutation of MakeRC4Key from the first min(key_len, 256) bytes of
 * `key` (key_len 0: an all-zero expanded key), the indices at zero. */
KALVEX_BULK_API void kalvex_bulk_rc4_init(kalvex_bulk_rc4 *rc4, const uint8_t *key, size_t key_len);
/* XORs data[0..len-1] with the stream's next len bytes. */
KALVEX_BULK_API void kalvex_bulk_rc4_code(kalvex_bulk_rc4 *rc4, uint8_t *data, size_t len);
/* The indices back to zero on the current permutation, as every CodeRC4
 * call starts. */
KALVEX_BULK_API void kalvex_bulk_rc4_restart(kalvex_bulk_rc4 *rc4);
/* Zeroes the whole struct (the compiler cannot drop the stores). */
KALVEX_BULK_API void kalvex_bulk_rc4_wipe(kalvex_bulk_rc4 *rc4);

#ifdef __cplusplus
}
#endif

#endif /* KALVEX_BULK_H */
