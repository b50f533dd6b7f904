/* SPDX-License-Identifier: MIT */
/*
 * kalvex_sql.c - the argument checks, messages and coding shared by the SQL
 * extensions. It reaches the library only through the fourteen exports of
 * kalvex.h, so it behaves the same linked to the static or the shared
 * library.
 */
#include "kalvex_sql.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "bulk/kalvex_bulk.h"
#include "kalvex.h"

/* ECB runs are cut into calls of this many bytes (a multiple of both block
 * sizes), so a host can look for a cancel request in between. ECB codes
 * every block by itself, so the cut does not change a byte. */
#define KALVEX_SQL_CHUNK ((size_t)1 << 20)

#define KALVEX_SQL_RC4_STATE 256
#define KALVEX_SQL_RC4_MAX_KEY 256
#define KALVEX_SQL_MAX_CALL ((size_t)INT32_MAX)

#if defined(__GNUC__) || defined(__clang__)
#define KALVEX_SQL_PRINTF __attribute__((format(printf, 2, 3)))
#else
#define KALVEX_SQL_PRINTF
#endif

KALVEX_SQL_PRINTF static int fail(kalvex_sql_error *err, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(err->text, sizeof err->text, format, args);
    va_end(args);
    return 0;
}

static int equal_ignoring_case(const char *name, size_t name_len, const char *lower) {
    size_t k;
    if (name_len != strlen(lower)) return 0;
    for (k = 0; k < name_len; ++k) {
        char c = name[k];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != lower[k]) return 0;
    }
    return 1;
}

int kalvex_sql_parse_cipher(const char *name, size_t name_len, kalvex_sql_cipher *cipher,
                            kalvex_sql_error *err) {
    static const struct {
        const char *name;
        kalvex_sql_cipher cipher;
    } kNames[] = {{"des", KALVEX_SQL_DES},
                  {"idea", KALVEX_SQL_IDEA},
                  {"aes", KALVEX_SQL_AES},
                  {"rc4", KALVEX_SQL_RC4}};
    size_t k;
    for (k = 0; k < sizeof kNames / sizeof kNames[0]; ++k) {
        if (equal_ignoring_case(name, name_len, kNames[k].name)) {
            *cipher = kNames[k].cipher;
            return 1;
        }
    }
    return fail(err,
                "kalvex: unknown cipher (not shown, as it may be a key); "
                "the ciphers are des, idea, aes and rc4");
}

int kalvex_sql_check_key(kalvex_sql_cipher cipher, size_t key_len, kalvex_sql_error *err) {
    switch (cipher) {
        case KALVEX_SQL_DES:
            if (key_len == 8) return 1;
            return fail(err, "kalvex: a DES key has 8 bytes, got %zu", key_len);
        case KALVEX_SQL_IDEA:
            if (key_len == 16) return 1;
            return fail(err, "kalvex: an IDEA key has 16 bytes, got %zu", key_len);
        case KALVEX_SQL_AES:
            if (key_len == 16) return 1;
            return fail(err, "kalvex: an AES key has 16 bytes, got %zu", key_len);
        case KALVEX_SQL_RC4:
            if (key_len >= 1 && key_len <= KALVEX_SQL_RC4_MAX_KEY) return 1;
            return fail(err, "kalvex: an RC4 key has 1 to %d bytes, got %zu",
                        KALVEX_SQL_RC4_MAX_KEY, key_len);
    }
    return fail(err, "kalvex: unknown cipher");
}

static int is_hex_digit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void kalvex_sql_hint_hex_key(const uint8_t *key, size_t key_len, const char *forms,
                             kalvex_sql_error *err) {
    const size_t used = strlen(err->text);
    size_t k;
    if (key_len > KALVEX_SQL_HEX_KEY_MAX) return;
    k = key_len >= 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X') ? 2 : 0;
    if (k == key_len) return; /* no digit at all */
    for (; k < key_len; ++k) {
        if (!is_hex_digit(key[k])) return;
    }
    snprintf(err->text + used, sizeof err->text - used,
             " (all hex digits: a key in hex is written %s)", forms);
}

int kalvex_sql_not_bytes(const char *what, const char *type, kalvex_sql_error *err) {
    return fail(err, "kalvex: the %s is %s, not bytes: give a BLOB (x'...') or TEXT", what, type);
}

int kalvex_sql_check_data(kalvex_sql_cipher cipher, size_t data_len, kalvex_sql_error *err) {
    if (cipher != KALVEX_SQL_RC4 || data_len <= KALVEX_SQL_MAX_CALL) return 1;
    return fail(err,
                "kalvex: RC4 data of %zu bytes is more than one CodeRC4 call takes (%zu); "
                "give the pieces it was coded in",
                data_len, KALVEX_SQL_MAX_CALL);
}

int kalvex_sql_check_pieces(const int32_t *pieces, size_t count, size_t data_len,
                            kalvex_sql_error *err) {
    /* int32 lengths: no count of them that fits in memory overflows the sum. */
    unsigned long long sum = 0;
    size_t k;
    for (k = 0; k < count; ++k) {
        if (pieces[k] < 0) return kalvex_sql_piece_negative(k, err);
        sum += (unsigned long long)pieces[k];
    }
    if (sum != (unsigned long long)data_len) {
        return fail(err, "kalvex: the pieces add up to %llu bytes but the data has %zu", sum,
                    data_len);
    }
    return 1;
}

int kalvex_sql_piece_is_null(size_t index, kalvex_sql_error *err) {
    return fail(err, "kalvex: piece %zu is NULL", index + 1);
}

int kalvex_sql_pieces_not_a_list(kalvex_sql_error *err) {
    return fail(err, "kalvex: the pieces must be a one-dimensional array");
}

int kalvex_sql_pieces_not_numbers(kalvex_sql_error *err) {
    return fail(err,
                "kalvex: the pieces must be byte counts separated by commas, as '16,16,5' or "
                "'[16,16,5]' (the text given is not shown, as it may be a key)");
}

int kalvex_sql_piece_negative(size_t index, kalvex_sql_error *err) {
    return fail(err, "kalvex: piece %zu is negative; a piece is a count of bytes", index + 1);
}

int kalvex_sql_piece_too_long(size_t index, kalvex_sql_error *err) {
    return fail(err, "kalvex: piece %zu is more than one CodeRC4 call takes (%zu bytes)", index + 1,
                KALVEX_SQL_MAX_CALL);
}

/* The key's highest index; the checks bound key_len to 256. */
static int32_t key_high(size_t key_len) { return (int32_t)key_len - 1; }

typedef void (*bulk_function)(uint8_t *, size_t, const uint8_t *);

/* The whole blocks of `data` through the library's bulk path: one key setup
 * per call, in chunks of 1 MiB (a whole number of blocks of either size)
 * with a poll between two of them. */
static void code_bulk(bulk_function code, uint8_t *data, size_t data_len, const uint8_t *key,
                      kalvex_sql_poll poll, void *context) {
    size_t done = 0;
    while (data_len - done >= KALVEX_SQL_CHUNK) {
        if (done != 0 && poll != NULL) poll(context);
        code(data + done, KALVEX_SQL_CHUNK, key);
        done += KALVEX_SQL_CHUNK;
    }
    if (done != 0 && poll != NULL) poll(context);
    code(data + done, data_len - done, key);
}

/* One CodeRC4 call per length; a zero length is a call that codes nothing. */
static void code_rc4(uint8_t *data, const uint8_t *key, size_t key_len, const int32_t *lengths,
                     size_t count) {
    uint8_t state[KALVEX_SQL_RC4_STATE];
    size_t at = 0, k;
    MakeRC4Key(state, KALVEX_SQL_RC4_STATE - 1, key, key_high(key_len), (int32_t)key_len);
    for (k = 0; k < count; ++k) {
        if (lengths[k] > 0) {
            CodeRC4(data + at, lengths[k] - 1, lengths[k], state, KALVEX_SQL_RC4_STATE - 1);
            at += (size_t)lengths[k];
        }
    }
    kalvex_sql_wipe(state, sizeof state);
}

void kalvex_sql_code(kalvex_sql_cipher cipher, int encode, uint8_t *data, size_t data_len,
                     const uint8_t *key, size_t key_len, kalvex_sql_poll poll, void *context) {
    int32_t whole;
    switch (cipher) {
        case KALVEX_SQL_DES:
            code_bulk(encode ? kalvex_bulk_des_encrypt : kalvex_bulk_des_decrypt, data, data_len,
                      key, poll, context);
            break;
        case KALVEX_SQL_IDEA:
            code_bulk(encode ? kalvex_bulk_idea_encrypt : kalvex_bulk_idea_decrypt, data, data_len,
                      key, poll, context);
            break;
        case KALVEX_SQL_AES:
            code_bulk(encode ? kalvex_bulk_aes_encrypt : kalvex_bulk_aes_decrypt, data, data_len,
                      key, poll, context);
            break;
        case KALVEX_SQL_RC4:
            /* Encoding and decoding are the same XOR with the keystream. */
            whole = (int32_t)data_len;
            code_rc4(data, key, key_len, &whole, 1);
            break;
    }
}

void kalvex_sql_rc4_pieces(uint8_t *data, const uint8_t *key, size_t key_len, const int32_t *pieces,
                           size_t count) {
    code_rc4(data, key, key_len, pieces, count);
}

void kalvex_sql_wipe(void *data, size_t size) {
    volatile uint8_t *p = (volatile uint8_t *)data;
    size_t k;
    for (k = 0; k < size; ++k) p[k] = 0;
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}
