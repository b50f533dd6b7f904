/* SPDX-License-Identifier: MIT */
/* kalvex_record_cases FILE [COUNT]: draws COUNT random cases (default 3000)
 * spread over the fourteen exports of the native shared library, runs them
 * and records inputs and outputs in FILE for the Windows host test to replay.
 *
 * The arguments cover the open-array forms the exports must accept: short
 * and long keys, ignored highest indices of -1, 0 or the true value, Len and
 * KeyLen of every sign (INT32_MIN included), Encrypt words whose upper bits
 * are set, buffers longer than the part an export touches. */
#include "cases.h"

/* xorshift64*: a fixed seed gives the same cases on every run. */
static uint64_t rng_state = 0x4b616c7665782121ull;

static uint32_t next_random(void) {
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return (uint32_t)((rng_state * 0x2545F4914F6CDD1Dull) >> 32);
}

/* A value in [lo, hi]. */
static int32_t random_between(int32_t lo, int32_t hi) {
    return (int32_t)(lo + (int64_t)(next_random() % (uint32_t)(hi - lo + 1)));
}

static void random_bytes(uint8_t *p, uint32_t n) {
    uint32_t i;
    for (i = 0; i < n; ++i) p[i] = (uint8_t)next_random();
}

/* The highest index of an in-place array: ignored, so any value will do. */
static int32_t ignored_high(uint32_t true_len) {
    switch (next_random() % 4) {
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return (int32_t)next_random();
        default:
            return (int32_t)true_len - 1;
    }
}

/* A value array of `len` bytes, usually at least `need` long. */
static void random_key(kx_case *c, uint32_t need, uint32_t max) {
    c->key_len =
        next_random() % 8 == 0 ? next_random() % need : need + next_random() % (max - need + 1);
    random_bytes(c->key, c->key_len);
    c->key_high = (int32_t)c->key_len - 1;
}

static void draw_case(kx_case *c, int ordinal) {
    memset(c, 0, sizeof *c);
    c->ordinal = ordinal;
    switch (ordinal) {
        case 1:
        case 2: /* AES: a 16-byte block inside a longer buffer */
            c->data_len = 24;
            random_key(c, 16, 40);
            break;
        case 7:
        case 8:
        case 13:
        case 14: /* IDEA, DES single blocks */
            c->data_len = 16;
            random_key(c, ordinal >= 13 ? 8 : 16, 32);
            break;
        case 5:
        case 6:
        case 11:
        case 12: /* array drivers; now and then long
                    enough for the SIMD group paths */
            c->data_len = (uint32_t)random_between(0, next_random() % 8 == 0 ? KX_MAX_DATA : 80);
            random_key(c, ordinal >= 11 ? 8 : 16, 32);
            c->count = random_between(-9, (int32_t)c->data_len);
            if (next_random() % 32 == 0) c->count = INT32_MIN;
            break;
        case 9: /* IdeaBlock: 52 subkey words (or a few more or fewer) */
            c->data_len = 16;
            c->key_len = 2 * (uint32_t)random_between(next_random() % 8 == 0 ? 0 : 52, 60);
            random_bytes(c->key, c->key_len);
            c->key_high = (int32_t)c->key_len / 2 - 1;
            break;
        case 10: /* MakeIdeaKey: writes 52 words into a longer buffer */
            c->data_len = 2 * 56;
            random_key(c, 16, 32);
            c->count = (int32_t)next_random();
            break;
        case 4: /* MakeRC4Key: State is the in-place buffer */
            c->data_len = KX_STATE + 8;
            c->count = random_between(-300, 300);
            if (next_random() % 32 == 0) c->count = INT32_MIN;
            c->key_len = (uint32_t)random_between(0, 300);
            random_bytes(c->key, c->key_len);
            c->key_high = (int32_t)c->key_len - 1;
            break;
        case 3: /* CodeRC4: any State bytes are processed */
            c->data_len = (uint32_t)random_between(0, 80);
            c->count = random_between(-4, (int32_t)c->data_len);
            c->state_len = KX_STATE;
            random_bytes(c->state, c->state_len);
            break;
    }
    random_bytes(c->data, c->data_len);
    c->data_high = ignored_high(c->data_len);
}

int main(int argc, char **argv) {
    kx_api api = kx_linked_api();
    FILE *out;
    long count = argc > 2 ? strtol(argv[2], NULL, 10) : 3000;
    long i;
    if (argc < 2 || count <= 0) {
        fprintf(stderr, "usage: %s FILE [COUNT]\n", argv[0]);
        return 2;
    }
    out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    for (i = 0; i < count; ++i) {
        kx_case c;
        draw_case(&c, (int)(i % 14) + 1);
        kx_write_case_inputs(out, &c);
        kx_run(&api, &c);
        kx_write_case_outputs(out, &c);
    }
    if (fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("recorded %ld cases in %s\n", count, argv[1]);
    return 0;
}
