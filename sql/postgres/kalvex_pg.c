/* SPDX-License-Identifier: MIT */
/*
 * kalvex_pg.c - the PostgreSQL functions kalvex_encode, kalvex_decode and
 * kalvex_rc4 over bytea values.
 *
 * Memory: the result is the only full-size buffer. A value that arrives
 * toasted (compressed or out of line) is detoasted into a fresh palloc'd copy
 * that belongs to this call, and that copy is coded in place and returned; a
 * plain value is copied once into the result. Sizes are checked from the
 * datum headers before anything is detoasted, so a bad call costs nothing.
 *
 * Keys: the library copies the key on its own stack and wipes it; the only
 * copy made here is a detoasted one (a key stored compressed or out of line),
 * which is wiped before it is freed, on errors and cancels too.
 */
/* clang-format off: postgres.h comes before every other header. */
#include "postgres.h"
/* clang-format on */

#include "access/detoast.h"
#include "fmgr.h"
#include "kalvex_sql.h"
#include "miscadmin.h"
#include "utils/array.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(kalvex_encode);
PG_FUNCTION_INFO_V1(kalvex_decode);
PG_FUNCTION_INFO_V1(kalvex_rc4);

static void raise_error(const kalvex_sql_error *err) pg_attribute_noreturn();

static void raise_error(const kalvex_sql_error *err) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg_internal("%s", err->text)));
}

/* The byte count of a bytea datum, toasted or not, without detoasting it. */
static size_t datum_bytes(Datum value) { return toast_raw_datum_size(value) - VARHDRSZ; }

/* The data to code in place: the detoasted copy if detoasting made one (it
 * is ours), else a copy of the plain value, which belongs to the tuple. */
static bytea *writable_data(Datum value) {
    struct varlena *raw = (struct varlena *)DatumGetPointer(value);
    struct varlena *plain = pg_detoast_datum_packed(raw);
    size_t n;
    bytea *copy;
    if (plain != raw) return (bytea *)plain; /* fresh, with a 4-byte header */
    n = VARSIZE_ANY_EXHDR(plain);
    copy = (bytea *)palloc(n + VARHDRSZ);
    SET_VARSIZE(copy, n + VARHDRSZ);
    memcpy(VARDATA(copy), VARDATA_ANY(plain), n);
    return copy;
}

/* A key with its bytes reachable; `copy` says whether detoasting made a
 * buffer that must be wiped. */
typedef struct {
    struct varlena *value;
    bool copy;
} pg_key;

static pg_key open_key(Datum value) {
    pg_key key;
    struct varlena *raw = (struct varlena *)DatumGetPointer(value);
    key.value = pg_detoast_datum_packed(raw);
    key.copy = key.value != raw;
    return key;
}

static void close_key(pg_key key) {
    if (!key.copy) return;
    kalvex_sql_wipe(key.value, VARSIZE_ANY(key.value));
    pfree(key.value);
}

/* A bytea literal without "\x" is taken as text, so '0123456789abcdef' is
 * 16 bytes of ASCII: a wrong-length key of hex digits gets a hint. */
#define KALVEX_PG_HEX_FORMS "'\\x...' or decode('...', 'hex')"

/* Raises the error of a key of the wrong length. */
static void raise_key_error(Datum key_datum, kalvex_sql_error *err) pg_attribute_noreturn();

static void raise_key_error(Datum key_datum, kalvex_sql_error *err) {
    if (datum_bytes(key_datum) <= KALVEX_SQL_HEX_KEY_MAX) {
        const pg_key key = open_key(key_datum);
        kalvex_sql_hint_hex_key((const uint8_t *)VARDATA_ANY(key.value),
                                VARSIZE_ANY_EXHDR(key.value), KALVEX_PG_HEX_FORMS, err);
        close_key(key);
    }
    raise_error(err);
}

static void poll_interrupts(void *context) {
    (void)context;
    CHECK_FOR_INTERRUPTS();
}

static Datum code_value(FunctionCallInfo fcinfo, int encode) {
    text *name = PG_GETARG_TEXT_PP(0);
    const Datum data_datum = PG_GETARG_DATUM(1);
    const Datum key_datum = PG_GETARG_DATUM(2);
    kalvex_sql_cipher cipher;
    kalvex_sql_error err;
    bytea *data;
    pg_key key;

    if (!kalvex_sql_parse_cipher(VARDATA_ANY(name), VARSIZE_ANY_EXHDR(name), &cipher, &err)) {
        raise_error(&err);
    }
    if (!kalvex_sql_check_key(cipher, datum_bytes(key_datum), &err))
        raise_key_error(key_datum, &err);
    if (!kalvex_sql_check_data(cipher, datum_bytes(data_datum), &err)) raise_error(&err);
    data = writable_data(data_datum);
    key = open_key(key_datum);
    PG_TRY();
    {
        kalvex_sql_code(cipher, encode, (uint8_t *)VARDATA(data), VARSIZE(data) - VARHDRSZ,
                        (const uint8_t *)VARDATA_ANY(key.value), VARSIZE_ANY_EXHDR(key.value),
                        poll_interrupts, NULL);
    }
    PG_FINALLY();
    { close_key(key); }
    PG_END_TRY();
    PG_RETURN_BYTEA_P(data);
}

Datum kalvex_encode(PG_FUNCTION_ARGS) { return code_value(fcinfo, 1); }

Datum kalvex_decode(PG_FUNCTION_ARGS) { return code_value(fcinfo, 0); }

/* The index of the first NULL element of an array that has any. */
static size_t first_null(ArrayType *array, size_t count) {
    const bits8 *bitmap = ARR_NULLBITMAP(array);
    size_t k;
    for (k = 0; k < count; ++k) {
        if ((bitmap[k / 8] & (1 << (k % 8))) == 0) return k;
    }
    return count;
}

Datum kalvex_rc4(PG_FUNCTION_ARGS) {
    const Datum data_datum = PG_GETARG_DATUM(0);
    const Datum key_datum = PG_GETARG_DATUM(1);
    ArrayType *pieces = PG_GETARG_ARRAYTYPE_P(2);
    const int dims = ARR_NDIM(pieces);
    const size_t count = (size_t)ArrayGetNItems(dims, ARR_DIMS(pieces));
    kalvex_sql_error err;
    bytea *data;
    pg_key key;
    size_t null_at;

    if (dims > 1) {
        kalvex_sql_pieces_not_a_list(&err);
        raise_error(&err);
    }
    if (ARR_HASNULL(pieces) && (null_at = first_null(pieces, count)) < count) {
        kalvex_sql_piece_is_null(null_at, &err);
        raise_error(&err);
    }
    if (!kalvex_sql_check_key(KALVEX_SQL_RC4, datum_bytes(key_datum), &err)) {
        raise_key_error(key_datum, &err);
    }
    /* int4 elements have no alignment padding: the data is an int32 array. */
    if (!kalvex_sql_check_pieces((const int32_t *)ARR_DATA_PTR(pieces), count,
                                 datum_bytes(data_datum), &err)) {
        raise_error(&err);
    }
    data = writable_data(data_datum);
    key = open_key(key_datum);
    kalvex_sql_rc4_pieces((uint8_t *)VARDATA(data), (const uint8_t *)VARDATA_ANY(key.value),
                          VARSIZE_ANY_EXHDR(key.value), (const int32_t *)ARR_DATA_PTR(pieces),
                          count);
    close_key(key);
    PG_RETURN_BYTEA_P(data);
}
