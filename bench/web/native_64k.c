/* SPDX-License-Identifier: MIT */
/* The native library's time on 64 KiB arrays, the figures the npm package is
 * set beside (node_64k.mjs runs the same calls): EncodeArrayDES,
 * EncodeArrayIdea, AES in ECB through EncodeAes block by block, and CodeRC4.
 * Prints one JSON object of MB/s, the best of many timed rounds. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "kalvex.h"

#define SIZE 65536

static uint8_t data[SIZE];
static const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
static uint8_t state[256];

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void des(void) { EncodeArrayDES(data, SIZE - 1, key, 7, SIZE); }
static void idea(void) { EncodeArrayIdea(data, SIZE - 1, key, 15, SIZE); }
static void aes(void) {
    for (int off = 0; off < SIZE; off += 16) EncodeAes(data + off, 15, key, 15);
}
static void rc4(void) {
    MakeRC4Key(state, 255, key, 15, 16);
    CodeRC4(data, SIZE - 1, SIZE, state, 255);
}

static double best_rate(void (*op)(void)) {
    double best = 0;
    for (int round = 0; round < 15; ++round) {
        int calls = 0;
        const double start = now();
        double elapsed;
        do {
            op();
            ++calls;
            elapsed = now() - start;
        } while (elapsed < 0.02);
        const double rate = (double)SIZE * calls / elapsed / 1e6;
        if (rate > best) best = rate;
    }
    return best;
}

int main(void) {
    memset(data, 0x5a, sizeof data);
    printf("{\"des\": %.1f, \"idea\": %.1f, \"aes\": %.1f, \"rc4\": %.1f}\n", best_rate(des),
           best_rate(idea), best_rate(aes), best_rate(rc4));
    return 0;
}
