/* SPDX-License-Identifier: MIT */
/* Records the argument words a caller passes, so the Pascal test can show how
 * Free Pascal hands over open arrays under each calling convention. */
#include <stdint.h>

static const void *seen_block, *seen_key;
static int32_t seen_block_high, seen_key_high;

void ProbeOpenArrays(const uint8_t *block, int32_t block_high, const uint8_t *key,
                     int32_t key_high) {
    seen_block = block;
    seen_block_high = block_high;
    seen_key = key;
    seen_key_high = key_high;
}

int32_t ProbeSeen(const void *block, int32_t block_high, const void *key, int32_t key_high) {
    return seen_block == block && seen_block_high == block_high && seen_key == key &&
           seen_key_high == key_high;
}
