/* SPDX-License-Identifier: MIT */
/* Cases shared by the native recorder (record_cases.c, linked with
 * libkalvex.so) and the Windows host test (host_test.c, which loads
 * Kalvex.dll). The recorder draws random arguments for every export, runs
 * them and writes inputs and outputs to a text file; the host replays the same
 * inputs through the DLL and must get the same outputs, byte for byte.
 *
 * One case is one line:
 *   ordinal data_high key_high count data key state -> data state
 * with the buffers in hex ("-" when empty). `data` is the in-place buffer of
 * the export (Block, Data, the State of MakeRC4Key, the SubKeys written by
 * MakeIdeaKey), `key` the value array (Key, the SubKeys read by IdeaBlock, as
 * little-endian words), `state` the State of CodeRC4, `count` the Len, KeyLen
 * or Encrypt word. */
#ifndef KALVEX_TEST_CASES_H
#define KALVEX_TEST_CASES_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kalvex.h"

/* The export table: name, ordinal, argument words. */
typedef struct {
    const char *name;
    int ordinal;
    int words;
} kx_export;

static const kx_export kx_exports[14] = {
    {"DecodeAes", 1, 4},    {"EncodeAes", 2, 4},       {"CodeRC4", 3, 5},
    {"MakeRC4Key", 4, 5},   {"DecodeArrayIdea", 5, 5}, {"EncodeArrayIdea", 6, 5},
    {"DecodeIdea", 7, 4},   {"EncodeIdea", 8, 4},      {"IdeaBlock", 9, 4},
    {"MakeIdeaKey", 10, 5}, {"DecodeArrayDES", 11, 5}, {"EncodeArrayDES", 12, 5},
    {"DecodeDES", 13, 4},   {"EncodeDES", 14, 4},
};

/* The five signatures behind the fourteen exports. */
typedef void(KALVEX_CALL *kx_block_fn)(uint8_t *, int32_t, const uint8_t *, int32_t);
typedef void(KALVEX_CALL *kx_array_fn)(uint8_t *, int32_t, const uint8_t *, int32_t, int32_t);
typedef void(KALVEX_CALL *kx_idea_block_fn)(uint8_t *, int32_t, const uint16_t *, int32_t);
typedef void(KALVEX_CALL *kx_make_idea_key_fn)(const uint8_t *, int32_t, uint16_t *, int32_t,
                                               uint32_t);
typedef void(KALVEX_CALL *kx_code_rc4_fn)(uint8_t *, int32_t, int32_t, uint8_t *, int32_t);
typedef void (*kx_any_fn)(void);

/* Entry points indexed by ordinal (element 0 unused). */
typedef struct {
    kx_any_fn fn[15];
} kx_api;

enum { KX_MAX_DATA = 2600, KX_MAX_KEY = 320, KX_STATE = 256 };

typedef struct {
    int ordinal;
    int32_t data_high, key_high, count;
    uint32_t data_len, key_len, state_len;
    /* Aligned so that the word arrays of IdeaBlock and MakeIdeaKey may live here. */
    _Alignas(8) uint8_t data[KX_MAX_DATA];
    _Alignas(8) uint8_t key[KX_MAX_KEY];
    _Alignas(8) uint8_t state[KX_STATE];
} kx_case;

/* Runs one case in place (data and state are overwritten). */
static inline void kx_run(const kx_api *api, kx_case *c) {
    kx_any_fn f = api->fn[c->ordinal];
    switch (c->ordinal) {
        case 1:
        case 2:
        case 7:
        case 8:
        case 13:
        case 14:
            ((kx_block_fn)f)(c->data, c->data_high, c->key, c->key_high);
            break;
        case 3:
            ((kx_code_rc4_fn)f)(c->data, c->data_high, c->count, c->state, c->data_high);
            break;
        case 4:
        case 5:
        case 6:
        case 11:
        case 12:
            ((kx_array_fn)f)(c->data, c->data_high, c->key, c->key_high, c->count);
            break;
        case 9:
            ((kx_idea_block_fn)f)(c->data, c->data_high, (const uint16_t *)(const void *)c->key,
                                  c->key_high);
            break;
        case 10:
            ((kx_make_idea_key_fn)f)(c->key, c->key_high, (uint16_t *)(void *)c->data, c->data_high,
                                     (uint32_t)c->count);
            break;
    }
}

static inline void kx_write_hex(FILE *out, const uint8_t *p, uint32_t n) {
    uint32_t i;
    if (n == 0) fputc('-', out);
    for (i = 0; i < n; ++i) fprintf(out, "%02x", p[i]);
}

/* Reads a hex field of at most `max` bytes; returns its length or -1. */
static inline long kx_read_hex(FILE *in, uint8_t *p, uint32_t max) {
    char text[2 * KX_MAX_DATA + 16]; /* the longest field: data */
    uint32_t n = 0;
    if (fscanf(in, "%5210s", text) != 1) return -1;
    if (strcmp(text, "-") == 0) return 0;
    while (text[2 * n] && text[2 * n + 1]) {
        unsigned byte;
        if (n >= max || sscanf(text + 2 * n, "%2x", &byte) != 1) return -1;
        p[n++] = (uint8_t)byte;
    }
    return text[2 * n] ? -1 : (long)n;
}

static inline void kx_write_case_inputs(FILE *out, const kx_case *c) {
    fprintf(out, "%d %ld %ld %ld ", c->ordinal, (long)c->data_high, (long)c->key_high,
            (long)c->count);
    kx_write_hex(out, c->data, c->data_len);
    fputc(' ', out);
    kx_write_hex(out, c->key, c->key_len);
    fputc(' ', out);
    kx_write_hex(out, c->state, c->state_len);
}

static inline void kx_write_case_outputs(FILE *out, const kx_case *c) {
    fputs(" -> ", out);
    kx_write_hex(out, c->data, c->data_len);
    fputc(' ', out);
    kx_write_hex(out, c->state, c->state_len);
    fputc('\n', out);
}

/* Reads one recorded case: its inputs into `c`, its outputs into `want`.
 * Returns 1 on success, 0 at the end of the file, -1 on a malformed line. */
static inline int kx_read_case(FILE *in, kx_case *c, kx_case *want) {
    long ordinal, data_high, key_high, count, n;
    char arrow[4];
    int got = fscanf(in, "%ld %ld %ld %ld", &ordinal, &data_high, &key_high, &count);
    if (got == EOF) return 0;
    if (got != 4 || ordinal < 1 || ordinal > 14) return -1;
    memset(c, 0, sizeof *c);
    c->ordinal = (int)ordinal;
    c->data_high = (int32_t)data_high;
    c->key_high = (int32_t)key_high;
    c->count = (int32_t)count;
    if ((n = kx_read_hex(in, c->data, KX_MAX_DATA)) < 0) return -1;
    c->data_len = (uint32_t)n;
    if ((n = kx_read_hex(in, c->key, KX_MAX_KEY)) < 0) return -1;
    c->key_len = (uint32_t)n;
    if ((n = kx_read_hex(in, c->state, KX_STATE)) < 0) return -1;
    c->state_len = (uint32_t)n;
    if (fscanf(in, "%3s", arrow) != 1 || strcmp(arrow, "->") != 0) return -1;
    *want = *c;
    if (kx_read_hex(in, want->data, KX_MAX_DATA) != (long)c->data_len) return -1;
    if (kx_read_hex(in, want->state, KX_STATE) != (long)c->state_len) return -1;
    return 1;
}

/* The exports as kalvex.h declares them (the native library, or Kalvex.dll
 * through its import library). */
static inline kx_api kx_linked_api(void) {
    kx_api api = {{0}};
    api.fn[1] = (kx_any_fn)DecodeAes;
    api.fn[2] = (kx_any_fn)EncodeAes;
    api.fn[3] = (kx_any_fn)CodeRC4;
    api.fn[4] = (kx_any_fn)MakeRC4Key;
    api.fn[5] = (kx_any_fn)DecodeArrayIdea;
    api.fn[6] = (kx_any_fn)EncodeArrayIdea;
    api.fn[7] = (kx_any_fn)DecodeIdea;
    api.fn[8] = (kx_any_fn)EncodeIdea;
    api.fn[9] = (kx_any_fn)IdeaBlock;
    api.fn[10] = (kx_any_fn)MakeIdeaKey;
    api.fn[11] = (kx_any_fn)DecodeArrayDES;
    api.fn[12] = (kx_any_fn)EncodeArrayDES;
    api.fn[13] = (kx_any_fn)DecodeDES;
    api.fn[14] = (kx_any_fn)EncodeDES;
    return api;
}

/* Loads a whole recording: inputs into *cases, outputs into *wants. Returns
 * the number of cases, or -1 (with a message) when the file cannot be read. */
static inline long kx_load_cases(const char *path, kx_case **cases, kx_case **wants) {
    FILE *in = fopen(path, "r");
    long n = 0, capacity = 4096;
    int got = -1;
    kx_case *c = NULL, *w = NULL;
    if (!in) {
        printf("cannot open %s\n", path);
        return -1;
    }
    c = (kx_case *)malloc((size_t)capacity * sizeof *c);
    w = (kx_case *)malloc((size_t)capacity * sizeof *w);
    while (c && w && (got = kx_read_case(in, &c[n], &w[n])) == 1) {
        if (++n == capacity) {
            capacity *= 2;
            c = (kx_case *)realloc(c, (size_t)capacity * sizeof *c);
            w = (kx_case *)realloc(w, (size_t)capacity * sizeof *w);
        }
    }
    fclose(in);
    if (!c || !w || got != 0 || n == 0) {
        printf("%s is malformed at case %ld\n", path, n + 1);
        free(c);
        free(w);
        return -1;
    }
    *cases = c;
    *wants = w;
    return n;
}

/* Runs every case from its recorded inputs; returns how many differ from the
 * recorded outputs. */
static inline long kx_replay(const kx_api *api, const kx_case *cases, const kx_case *wants,
                             long n) {
    long i, wrong = 0;
    for (i = 0; i < n; ++i) {
        kx_case c = cases[i];
        kx_run(api, &c);
        if (memcmp(c.data, wants[i].data, c.data_len) != 0 ||
            memcmp(c.state, wants[i].state, c.state_len) != 0) {
            if (wrong++ < 5)
                printf("  case %ld (%s) differs\n", i + 1, kx_exports[c.ordinal - 1].name);
        }
    }
    return wrong;
}

#endif
