/* SPDX-License-Identifier: MIT */
#include <stdio.h>
#include <string.h>

#include "kalvex.h"

int main(void) {
    const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    uint8_t data[20];
    memcpy(data, "Now is the time for ", 20);
    EncodeArrayDES(data, 19, key, 7, 20); /* two whole blocks; the last 4 bytes stay */
    for (int i = 0; i < 20; ++i) printf("%02x", data[i]);
    printf("\n");
    DecodeArrayDES(data, 19, key, 7, 20);
    printf("%.20s\n", (const char *)data);
    return 0;
}
