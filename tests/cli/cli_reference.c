/* SPDX-License-Identifier: MIT */
/* The CLI tests' oracle: codes all of standard input in memory with the C
 * exports called directly, as a host of the library would, and writes the
 * result to standard output.
 *
 *   cli_reference encode|decode des|idea|aes KEYHEX    one array-driver call
 *                                                      (AES: EncodeAes per block)
 *   cli_reference code rc4 KEYHEX [N ...]              one CodeRC4 call per piece
 *                                                      (no pieces: one call)
 *   cli_reference code rc4 KEYHEX @FILE                the pieces read from FILE,
 *                                                      separated by blanks
 *   cli_reference subkeys enc|dec KEYHEX               MakeIdeaKey's table, as the
 *                                                      104 bytes of the buffer, in hex
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kalvex.h"

static size_t parse_hex(const char *text, uint8_t *out, size_t room) {
    size_t n = 0;
    while (text[0] && text[1] && n < room) {
        unsigned v;
        if (sscanf(text, "%2x", &v) != 1) break;
        out[n++] = (uint8_t)v;
        text += 2;
    }
    return n;
}

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    uint8_t key[256];
    const int32_t key_len = (int32_t)parse_hex(argv[3], key, sizeof key);
    const int32_t key_high = key_len - 1;

    if (strcmp(argv[1], "subkeys") == 0) {
        uint16_t table[52];
        MakeIdeaKey(key, key_high, table, 51, strcmp(argv[2], "enc") == 0);
        const uint8_t *bytes = (const uint8_t *)table; /* native order, LSB first */
        for (int k = 0; k < 104; ++k) printf("%02x", bytes[k]);
        printf("\n");
        return 0;
    }

    size_t size = 0, room = 1 << 20;
    uint8_t *data = malloc(room);
    size_t got;
    while ((got = fread(data + size, 1, room - size, stdin)) > 0) {
        size += got;
        if (size == room) data = realloc(data, room *= 2);
    }
    const int encode = strcmp(argv[1], "encode") == 0;
    const int32_t len = (int32_t)size;
    if (strcmp(argv[2], "des") == 0) {
        (encode ? EncodeArrayDES : DecodeArrayDES)(data, len - 1, key, key_high, len);
    } else if (strcmp(argv[2], "idea") == 0) {
        (encode ? EncodeArrayIdea : DecodeArrayIdea)(data, len - 1, key, key_high, len);
    } else if (strcmp(argv[2], "aes") == 0) {
        for (size_t at = 0; at + 16 <= size; at += 16) {
            (encode ? EncodeAes : DecodeAes)(data + at, 15, key, key_high);
        }
    } else {
        uint8_t state[256];
        MakeRC4Key(state, 255, key, key_high, key_len);
        if (argc == 4) {
            CodeRC4(data, len - 1, len, state, 255);
        } else if (argv[4][0] == '@') {
            FILE *pieces = fopen(argv[4] + 1, "r");
            if (!pieces) return 2;
            size_t at = 0;
            long n;
            while (fscanf(pieces, "%ld", &n) == 1) {
                CodeRC4(data + at, (int32_t)n - 1, (int32_t)n, state, 255);
                at += (size_t)n;
            }
            fclose(pieces);
        } else {
            size_t at = 0;
            for (int k = 4; k < argc; ++k) {
                const int32_t n = (int32_t)atol(argv[k]);
                CodeRC4(data + at, n - 1, n, state, 255);
                at += (size_t)n;
            }
        }
    }
    fwrite(data, 1, size, stdout);
    free(data);
    return 0;
}
