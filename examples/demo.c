/* SPDX-License-Identifier: MIT */
/* kalvex_demo: codes a sample with every export of the shared library and
 * checks the results against known answers. Exit status 0 when all agree. */
#include <stdio.h>
#include <string.h>

#include "kalvex.h"

static int failures = 0;

static void check(const char *what, const uint8_t *got, const uint8_t *want, size_t n) {
    size_t i;
    int ok = memcmp(got, want, n) == 0;
    printf("%-44s ", what);
    for (i = 0; i < n; ++i) printf("%02x", got[i]);
    printf("  %s\n", ok ? "ok" : "MISMATCH");
    if (!ok) ++failures;
}

int main(void) {
    /* DES: the classic FIPS 81 example, "Now is t" under 0123456789abcdef. */
    static const uint8_t des_key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const uint8_t des_plain[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
    static const uint8_t des_cipher[8] = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15};
    uint8_t block[16], data[20], state[256];
    uint16_t subkeys[52];

    memcpy(block, des_plain, 8);
    EncodeDES(block, 7, des_key, 7);
    check("EncodeDES", block, des_cipher, 8);
    DecodeDES(block, 7, des_key, 7);
    check("DecodeDES", block, des_plain, 8);

    /* Two whole blocks are coded; the last 4 bytes of 20 stay as they are. */
    memset(data, 0xA5, sizeof data);
    memcpy(data, des_plain, 8);
    memcpy(data + 8, des_plain, 8);
    EncodeArrayDES(data, 19, des_key, 7, 20);
    {
        uint8_t want[20];
        memset(want, 0xA5, sizeof want);
        memcpy(want, des_cipher, 8);
        memcpy(want + 8, des_cipher, 8);
        check("EncodeArrayDES (20 bytes)", data, want, 20);
        DecodeArrayDES(data, 19, des_key, 7, 20);
        memcpy(want, des_plain, 8);
        memcpy(want + 8, des_plain, 8);
        check("DecodeArrayDES (20 bytes)", data, want, 20);
    }

    /* IDEA with the library's key schedule. */
    {
        static const uint8_t idea_key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
        static const uint8_t idea_plain[8] = {0, 0, 0, 1, 0, 2, 0, 3};
        static const uint8_t idea_cipher[8] = {0x75, 0x54, 0xf7, 0x1d, 0x86, 0x0e, 0x85, 0x08};
        uint8_t viatable[8];
        memcpy(block, idea_plain, 8);
        EncodeIdea(block, 7, idea_key, 15);
        check("EncodeIdea", block, idea_cipher, 8);
        MakeIdeaKey(idea_key, 15, subkeys, 51, 1);
        memcpy(viatable, idea_plain, 8);
        IdeaBlock(viatable, 7, subkeys, 51);
        check("MakeIdeaKey (encrypt) + IdeaBlock", viatable, idea_cipher, 8);
        DecodeIdea(block, 7, idea_key, 15);
        check("DecodeIdea", block, idea_plain, 8);
        MakeIdeaKey(idea_key, 15, subkeys, 51, 0);
        IdeaBlock(viatable, 7, subkeys, 51);
        check("MakeIdeaKey (decrypt) + IdeaBlock", viatable, idea_plain, 8);
        memcpy(data, idea_plain, 8);
        memcpy(data + 8, idea_plain, 8);
        EncodeArrayIdea(data, 19, idea_key, 15, 16);
        check("EncodeArrayIdea (block 2)", data + 8, idea_cipher, 8);
        DecodeArrayIdea(data, 19, idea_key, 15, 16);
        check("DecodeArrayIdea (block 2)", data + 8, idea_plain, 8);
    }

    /* RC4: RFC 6229, 40-bit key 0102030405, keystream bytes 0 to 15. */
    {
        static const uint8_t rc4_key[5] = {1, 2, 3, 4, 5};
        static const uint8_t rc4_stream[16] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                               0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
        memset(data, 0, sizeof data);
        MakeRC4Key(state, 255, rc4_key, 4, 5);
        CodeRC4(data, 19, 16, state, 255);
        check("MakeRC4Key + CodeRC4", data, rc4_stream, 16);
    }

    /* AES-128: FIPS 197 Appendix C.1. */
    {
        static const uint8_t aes_key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        static const uint8_t aes_plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        static const uint8_t aes_cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                               0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
        memcpy(block, aes_plain, 16);
        EncodeAes(block, 15, aes_key, 15);
        check("EncodeAes", block, aes_cipher, 16);
        DecodeAes(block, 15, aes_key, 15);
        check("DecodeAes", block, aes_plain, 16);
    }

    printf("%s\n", failures == 0 ? "all exports agree with the known answers"
                                 : "some exports DISAGREE with the known answers");
    return failures == 0 ? 0 : 1;
}
