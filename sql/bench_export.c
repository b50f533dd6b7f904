/* SPDX-License-Identifier: MIT */
/*
 * bench_export.c - DecodeArrayDES called as the SQL functions call it: once
 * per row of ROW_BYTES bytes, over ROWS rows of distinct memory, the best of
 * five runs. Prints the seconds, for sql/bench.sh to put beside the queries.
 *
 *   bench_export ROWS ROW_BYTES
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kalvex.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    static const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    long rows, row_bytes, k, run;
    double best = 0;
    uint8_t *data;
    if (argc != 3) return 2;
    rows = atol(argv[1]);
    row_bytes = atol(argv[2]);
    data = (uint8_t *)malloc((size_t)(rows * row_bytes));
    if (data == NULL) return 1;
    for (k = 0; k < rows * row_bytes; ++k) data[k] = (uint8_t)(k * 131 + 7);
    for (run = 0; run < 5; ++run) {
        const double started = now();
        double seconds;
        for (k = 0; k < rows; ++k) {
            DecodeArrayDES(data + k * row_bytes, (int32_t)row_bytes - 1, key, 7,
                           (int32_t)row_bytes);
        }
        seconds = now() - started;
        if (run == 0 || seconds < best) best = seconds;
    }
    printf("%.6f\n", best);
    free(data);
    return 0;
}
