/* SPDX-License-Identifier: MIT */
/* The bulk interface called from C, as the SQL extensions and the Python
 * module call it: AES then DES then IDEA encryption of `data`, then RC4 over
 * it in two pieces. */
#include <stddef.h>
#include <stdint.h>

#include "bulk/kalvex_bulk.h"

void BulkFromC(uint8_t *data, size_t len, const uint8_t key[16]);

void BulkFromC(uint8_t *data, size_t len, const uint8_t key[16]) {
    kalvex_bulk_rc4 rc4;
    kalvex_bulk_aes_encrypt(data, len, key);
    kalvex_bulk_des_encrypt(data, len, key);
    kalvex_bulk_idea_encrypt(data, len, key);
    kalvex_bulk_rc4_init(&rc4, key, KALVEX_BULK_AES_KEY_SIZE);
    kalvex_bulk_rc4_code(&rc4, data, len / 2);
    kalvex_bulk_rc4_code(&rc4, data + len / 2, len - len / 2);
    kalvex_bulk_rc4_wipe(&rc4);
}
