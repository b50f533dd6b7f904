/* SPDX-License-Identifier: MIT */
/*
 * kalvex_sqlite.c - a loadable SQLite extension with kalvex_encode,
 * kalvex_decode and kalvex_rc4, the same functions and messages as the
 * PostgreSQL extension:
 *
 *   .load ./kalvex
 *   SELECT kalvex_decode('des', data, X'0123456789abcdef') FROM t;
 *
 * Data and keys are BLOBs, or TEXT, which counts as its UTF-8 bytes in a
 * database of any encoding, so that 'Key' is the same key as for the tool
 * (a UTF-16 database holds its text as UTF-16 bytes); an INTEGER or REAL is
 * refused, as a key or data is bytes. The result is a BLOB. A NULL argument
 * gives NULL. SQLite has no arrays, so the pieces of kalvex_rc4 are text:
 * byte counts separated by commas, "16,16,5" as the tool's --pieces takes
 * them, optionally in brackets, "[16,16,5]", which is what json_array()
 * makes; an INTEGER reads as its text, one piece.
 *
 * The functions are registered deterministic (usable in indexes, generated
 * columns and partial-index conditions) and innocuous (usable from views,
 * triggers and schema objects also with PRAGMA trusted_schema = OFF): they
 * compute on their arguments alone.
 */
#include <sqlite3ext.h>
#include <stdint.h>
#include <string.h>

#include "kalvex_sql.h"

SQLITE_EXTENSION_INIT1

static void raise_error(sqlite3_context *context, const kalvex_sql_error *err) {
    sqlite3_result_error(context, err->text, -1);
}

static int any_null(int argc, sqlite3_value **argv) {
    int k;
    for (k = 0; k < argc; ++k) {
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return 1;
    }
    return 0;
}

/* A key or data argument: its bytes and their count. */
typedef struct {
    const uint8_t *bytes;
    size_t size;
} blob_arg;

/* The bytes of a BLOB, or the UTF-8 bytes of a TEXT (sqlite3_value_text
 * converts from the database's encoding, and sqlite3_value_bytes after it
 * counts the converted bytes). Returns 1; 0 with a message for a number;
 * -1 when out of memory (a conversion allocates). */
static int get_bytes(sqlite3_value *value, const char *what, blob_arg *arg, kalvex_sql_error *err) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return kalvex_sql_not_bytes(what, "an INTEGER", err);
        case SQLITE_FLOAT:
            return kalvex_sql_not_bytes(what, "a REAL", err);
        case SQLITE_TEXT:
            arg->bytes = sqlite3_value_text(value);
            break;
        default:
            arg->bytes = (const uint8_t *)sqlite3_value_blob(value);
            break;
    }
    arg->size = (size_t)sqlite3_value_bytes(value);
    /* An empty BLOB has no address; anything else without one is a failed
     * allocation. */
    return arg->bytes != NULL || arg->size == 0 ? 1 : -1;
}

/* The data and the key, then the key's length for `cipher`: 1 when they are
 * good; else the error or the out-of-memory result is set and 0 returned. */
static int get_data_and_key(sqlite3_context *context, sqlite3_value *data_value,
                            sqlite3_value *key_value, kalvex_sql_cipher cipher, blob_arg *data,
                            blob_arg *key) {
    kalvex_sql_error err;
    int got = get_bytes(data_value, "data", data, &err);
    if (got > 0) got = get_bytes(key_value, "key", key, &err);
    if (got > 0 && !kalvex_sql_check_key(cipher, key->size, &err)) {
        kalvex_sql_hint_hex_key(key->bytes, key->size, "x'...'", &err);
        got = 0;
    }
    if (got < 0) sqlite3_result_error_nomem(context);
    if (got == 0) raise_error(context, &err);
    return got > 0;
}

/* A private copy of the data to code in place, handed over as the result
 * (at least one byte: sqlite3_malloc64(0) gives NULL). */
static uint8_t *copy_data(sqlite3_context *context, blob_arg data) {
    uint8_t *copy = (uint8_t *)sqlite3_malloc64(data.size != 0 ? data.size : 1);
    if (copy == NULL) {
        sqlite3_result_error_nomem(context);
        return NULL;
    }
    if (data.size != 0) memcpy(copy, data.bytes, data.size);
    return copy;
}

static void return_data(sqlite3_context *context, uint8_t *data, size_t size) {
    if (size == 0) {
        /* An empty BLOB, not NULL. */
        sqlite3_free(data);
        sqlite3_result_zeroblob(context, 0);
        return;
    }
    sqlite3_result_blob64(context, data, size, sqlite3_free);
}

static void code_value(sqlite3_context *context, int argc, sqlite3_value **argv) {
    const int encode = *(const int *)sqlite3_user_data(context);
    kalvex_sql_cipher cipher;
    kalvex_sql_error err;
    const char *name;
    blob_arg data, key;
    uint8_t *copy;

    if (any_null(argc, argv)) return; /* the result stays NULL */
    name = (const char *)sqlite3_value_text(argv[0]);
    if (name == NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (!kalvex_sql_parse_cipher(name, (size_t)sqlite3_value_bytes(argv[0]), &cipher, &err)) {
        raise_error(context, &err);
        return;
    }
    if (!get_data_and_key(context, argv[1], argv[2], cipher, &data, &key)) return;
    if (!kalvex_sql_check_data(cipher, data.size, &err)) {
        raise_error(context, &err);
        return;
    }
    copy = copy_data(context, data);
    if (copy == NULL) return;
    kalvex_sql_code(cipher, encode, copy, data.size, key.bytes, key.size, NULL, NULL);
    return_data(context, copy, data.size);
}

static int is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/*
 * Parses "16, 16, 5" or "[16,16,5]" into an int32 array of sqlite3_malloc'd
 * memory (NULL for an empty list). Returns 1; 0 with a message; or -1 when
 * out of memory. A number beyond the int32 range is reported here, the other
 * checks are the shared ones.
 */
static int parse_pieces(const char *text, size_t size, int32_t **out, size_t *count,
                        kalvex_sql_error *err) {
    const char *p = text, *end = text + size;
    size_t commas = 0, n = 0, k;
    int32_t *pieces;
    int bracket = 0;

    *out = NULL;
    *count = 0;
    for (k = 0; k < size; ++k) commas += text[k] == ',';
    while (p < end && is_space(*p)) ++p;
    if (p < end && *p == '[') {
        bracket = 1;
        ++p;
    }
    while (end > p && is_space(end[-1])) --end;
    if (bracket) {
        if (end == p || end[-1] != ']') return kalvex_sql_pieces_not_numbers(err);
        --end;
    }
    while (p < end && is_space(*p)) ++p;
    if (p == end) return 1; /* no pieces */

    pieces = (int32_t *)sqlite3_malloc64((commas + 1) * sizeof *pieces);
    if (pieces == NULL) return -1;
    for (;;) {
        int negative = 0, digits = 0;
        long long value = 0;
        while (p < end && is_space(*p)) ++p;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        while (p < end && *p >= '0' && *p <= '9') {
            /* Stops growing past the int32 range; only the range matters. */
            if (value <= INT32_MAX) value = value * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        while (p < end && is_space(*p)) ++p;
        if (digits == 0 || (p < end && *p != ',')) {
            sqlite3_free(pieces);
            return kalvex_sql_pieces_not_numbers(err);
        }
        if (value > INT32_MAX) {
            sqlite3_free(pieces);
            return negative ? kalvex_sql_piece_negative(n, err) : kalvex_sql_piece_too_long(n, err);
        }
        pieces[n++] = (int32_t)(negative ? -value : value);
        if (p == end) break;
        ++p; /* the comma */
    }
    *out = pieces;
    *count = n;
    return 1;
}

static void code_rc4_pieces(sqlite3_context *context, int argc, sqlite3_value **argv) {
    kalvex_sql_error err;
    blob_arg data, key;
    const char *text;
    int32_t *pieces = NULL;
    size_t count = 0;
    uint8_t *copy;
    int parsed;

    if (any_null(argc, argv)) return;
    if (!get_data_and_key(context, argv[0], argv[1], KALVEX_SQL_RC4, &data, &key)) return;
    text = (const char *)sqlite3_value_text(argv[2]);
    if (text == NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    parsed = parse_pieces(text, (size_t)sqlite3_value_bytes(argv[2]), &pieces, &count, &err);
    if (parsed < 0) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (parsed == 0 || !kalvex_sql_check_pieces(pieces, count, data.size, &err)) {
        sqlite3_free(pieces);
        raise_error(context, &err);
        return;
    }
    copy = copy_data(context, data);
    if (copy != NULL) {
        kalvex_sql_rc4_pieces(copy, key.bytes, key.size, pieces, count);
        return_data(context, copy, data.size);
    }
    sqlite3_free(pieces);
}

#if defined(_WIN32)
#define KALVEX_SQLITE_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define KALVEX_SQLITE_EXPORT __attribute__((visibility("default")))
#else
#define KALVEX_SQLITE_EXPORT
#endif

KALVEX_SQLITE_EXPORT int sqlite3_kalvex_init(sqlite3 *db, char **error,
                                             const sqlite3_api_routines *api) {
    static const int kEncode = 1, kDecode = 0;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc;
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    rc = sqlite3_create_function(db, "kalvex_encode", 3, flags, (void *)&kEncode, code_value, NULL,
                                 NULL);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "kalvex_decode", 3, flags, (void *)&kDecode, code_value,
                                     NULL, NULL);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "kalvex_rc4", 3, flags, NULL, code_rc4_pieces, NULL, NULL);
    }
    return rc;
}
