/* SPDX-License-Identifier: MIT */
/*
 * kalvex_sql.h - what the PostgreSQL and the SQLite extension share: the
 * cipher names, the argument checks with their messages, and the coding
 * itself, done exactly as the kalvex tool does it:
 *
 *  - DES, IDEA and AES: ECB over the whole blocks (8 bytes, 8, 16) through
 *    the library's bulk paths (kalvex_bulk.h), the key set up once per
 *    value, the bytes of the array drivers and of the block exports; the
 *    trailing partial block stays as it is;
 *  - RC4: MakeRC4Key with the whole key, then one CodeRC4 call over all the
 *    data, or one CodeRC4 call per piece on the permutation the previous
 *    piece left (the stream indices restart at every call).
 *
 * Every check returns 1 when the argument is good, or 0 with a message in
 * `err` ("kalvex: a DES key has 8 bytes, got 5") that the engine raises as
 * its error. The engines run every check before they code anything, so a
 * failing call never leaves half-coded data behind.
 */
#ifndef KALVEX_SQL_H
#define KALVEX_SQL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Internal to each extension: a module exports only its SQL entry points. */
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC visibility push(hidden)
#endif

typedef enum { KALVEX_SQL_DES, KALVEX_SQL_IDEA, KALVEX_SQL_AES, KALVEX_SQL_RC4 } kalvex_sql_cipher;

/* A message of at most this many bytes, NUL included. */
#define KALVEX_SQL_MESSAGE_SIZE 200

typedef struct {
    char text[KALVEX_SQL_MESSAGE_SIZE];
} kalvex_sql_error;

/* "des", "idea", "aes" or "rc4" in any case; `name` need not end in NUL.
 * The message names the four and never repeats the name given: a key put
 * in the wrong argument would end up in the server's log. */
int kalvex_sql_parse_cipher(const char *name, size_t name_len, kalvex_sql_cipher *cipher,
                            kalvex_sql_error *err);

/* DES: 8 bytes; IDEA and AES: 16; RC4: 1 to 256 (the key length is KeyLen). */
int kalvex_sql_check_key(kalvex_sql_cipher cipher, size_t key_len, kalvex_sql_error *err);

/* Keys longer than this are never a key written in hex by mistake (the
 * longest key, 256 bytes, has 512 digits), so they need not be read. */
#define KALVEX_SQL_HEX_KEY_MAX 514

/* After kalvex_sql_check_key failed: when the key's bytes are hex digits
 * (after an optional "0x"), a key meant in hex was most likely given as
 * text, and the message gets a hint in the engine's own words, `forms`
 * ("'\x...' or decode('...', 'hex')"). The digits are not repeated. */
void kalvex_sql_hint_hex_key(const uint8_t *key, size_t key_len, const char *forms,
                             kalvex_sql_error *err);

/* SQLite: a key or data is bytes; a number (`type` "an INTEGER", "a REAL")
 * is refused rather than taken as its decimal text. `what` is "key" or
 * "data". Always returns 0. */
int kalvex_sql_not_bytes(const char *what, const char *type, kalvex_sql_error *err);

/* RC4 without pieces is one CodeRC4 call, which takes at most INT32_MAX
 * bytes; the block ciphers take any size. */
int kalvex_sql_check_data(kalvex_sql_cipher cipher, size_t data_len, kalvex_sql_error *err);

/* The pieces are the lengths of the CodeRC4 calls the data was coded in:
 * none negative, together exactly the data's length. */
int kalvex_sql_check_pieces(const int32_t *pieces, size_t count, size_t data_len,
                            kalvex_sql_error *err);

/* Messages for the pieces forms only one engine has: a NULL element or a
 * multi-dimensional array (PostgreSQL), text that is not a list of numbers
 * or a number out of the int32 range (SQLite). They always return 0, and
 * none repeats the caller's text (it may be a key in the wrong argument). */
int kalvex_sql_piece_is_null(size_t index, kalvex_sql_error *err);
int kalvex_sql_pieces_not_a_list(kalvex_sql_error *err);
int kalvex_sql_pieces_not_numbers(kalvex_sql_error *err);
int kalvex_sql_piece_negative(size_t index, kalvex_sql_error *err);
int kalvex_sql_piece_too_long(size_t index, kalvex_sql_error *err);

/* Called between chunks of a long ECB run (1 MiB each), so a host can look
 * for a cancel request; NULL for none. It may leave by longjmp (PostgreSQL's
 * errors do): it runs between two library calls, when the frames it would
 * skip hold no secret. RC4 never calls it, since its permutation lives on
 * the stack for the whole run. */
typedef void (*kalvex_sql_poll)(void *context);

/* Codes `data` in place; the checks above must have passed. */
void kalvex_sql_code(kalvex_sql_cipher cipher, int encode, uint8_t *data, size_t data_len,
                     const uint8_t *key, size_t key_len, kalvex_sql_poll poll, void *context);

/* RC4 in the given pieces; kalvex_sql_check_key and kalvex_sql_check_pieces
 * must have passed. */
void kalvex_sql_rc4_pieces(uint8_t *data, const uint8_t *key, size_t key_len, const int32_t *pieces,
                           size_t count);

/* Clears memory in a way the optimiser cannot drop (a detoasted key copy). */
void kalvex_sql_wipe(void *data, size_t size);

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* KALVEX_SQL_H */
