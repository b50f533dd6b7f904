/* SPDX-License-Identifier: MIT */
/* A host of the release zip's import libraries: compiled against
 * include/kalvex.h and linked with Kalvex.lib the way MSVC links (clang for
 * an *-windows-msvc target and lld-link, no C runtime), or with
 * libKalvex.dll.a by MinGW-w64, it calls all fourteen exports through the
 * import table on published vectors and round trips, prints one line per
 * family and exits with status 0 only when every result is right. It uses no
 * C runtime, only kernel32, so the same file links with either toolchain. */
#include "kalvex.h"

typedef void *HANDLE;
typedef unsigned long DWORD;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, DWORD size,
                                              DWORD *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

/* The compilers may turn loops and initialisers into these calls. */
void *memcpy(void *to, const void *from, __SIZE_TYPE__ n) {
    unsigned char *t = to;
    const unsigned char *f = from;
    while (n--) *t++ = *f++;
    return to;
}
void *memset(void *to, int value, __SIZE_TYPE__ n) {
    unsigned char *t = to;
    while (n--) *t++ = (unsigned char)value;
    return to;
}

static void put(const char *text) {
    DWORD n = 0, written;
    while (text[n]) ++n;
    WriteFile(GetStdHandle((DWORD)-11), text, n, &written, 0);
}

static int same(const uint8_t *a, const uint8_t *b, int n) {
    int difference = 0;
    for (int k = 0; k < n; ++k) difference |= a[k] ^ b[k];
    return difference == 0;
}

static int failures;

static void check(const char *what, int ok) {
    put(ok ? "ok   " : "FAIL ");
    put(what);
    put("\n");
    if (!ok) ++failures;
}

void host_start(void) {
    /* DES: FIPS 46-3 / SP 800-17 example; arrays of two blocks and a tail. */
    static const uint8_t des_key[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    static const uint8_t des_plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const uint8_t des_cipher[8] = {0x85, 0xe8, 0x13, 0x54, 0x0f, 0x0a, 0xb4, 0x05};
    uint8_t block[16], data[20];
    memcpy(block, des_plain, 8);
    EncodeDES(block, 7, des_key, 7);
    int ok = same(block, des_cipher, 8);
    DecodeDES(block, 7, des_key, 7);
    ok &= same(block, des_plain, 8);
    for (int k = 0; k < 20; ++k) data[k] = (uint8_t)(k < 16 ? des_plain[k % 8] : k);
    EncodeArrayDES(data, 19, des_key, 7, 20);
    ok &= same(data, des_cipher, 8) && same(data + 8, des_cipher, 8) && data[16] == 16;
    DecodeArrayDES(data, 19, des_key, 7, 20);
    ok &= same(data, des_plain, 8) && same(data + 8, des_plain, 8) && data[19] == 19;
    check("DES: EncodeDES, DecodeDES, EncodeArrayDES, DecodeArrayDES", ok);

    /* IDEA with the library's own key schedule. */
    static const uint8_t idea_key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    static const uint8_t idea_plain[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    static const uint8_t idea_cipher[8] = {0x75, 0x54, 0xf7, 0x1d, 0x86, 0x0e, 0x85, 0x08};
    uint16_t subkeys[52];
    memcpy(block, idea_plain, 8);
    EncodeIdea(block, 7, idea_key, 15);
    ok = same(block, idea_cipher, 8);
    DecodeIdea(block, 7, idea_key, 15);
    ok &= same(block, idea_plain, 8);
    MakeIdeaKey(idea_key, 15, subkeys, 51, 1);
    IdeaBlock(block, 7, subkeys, 51);
    ok &= same(block, idea_cipher, 8);
    MakeIdeaKey(idea_key, 15, subkeys, 51, 0);
    IdeaBlock(block, 7, subkeys, 51);
    ok &= same(block, idea_plain, 8);
    memcpy(data, idea_plain, 8);
    memcpy(data + 8, idea_plain, 8);
    EncodeArrayIdea(data, 19, idea_key, 15, 16);
    ok &= same(data, idea_cipher, 8) && same(data + 8, idea_cipher, 8);
    DecodeArrayIdea(data, 19, idea_key, 15, 16);
    ok &= same(data, idea_plain, 8) && same(data + 8, idea_plain, 8);
    check(
        "IDEA: EncodeIdea, DecodeIdea, MakeIdeaKey, IdeaBlock, EncodeArrayIdea, "
        "DecodeArrayIdea",
        ok);

    /* RC4: RFC 6229, the 40-bit key 0102030405, keystream bytes 0 to 15. */
    static const uint8_t rc4_key[5] = {1, 2, 3, 4, 5};
    static const uint8_t rc4_stream[16] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                           0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    uint8_t state[256];
    MakeRC4Key(state, 255, rc4_key, 4, 5);
    memset(block, 0, 16);
    CodeRC4(block, 15, 16, state, 255);
    check("RC4: MakeRC4Key, CodeRC4", same(block, rc4_stream, 16));

    /* AES-128: FIPS 197, appendix C.1. */
    static const uint8_t aes_cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                           0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    uint8_t aes_key[16], aes_plain[16];
    for (int k = 0; k < 16; ++k) {
        aes_key[k] = (uint8_t)k;
        aes_plain[k] = (uint8_t)(k * 0x11);
    }
    memcpy(block, aes_plain, 16);
    EncodeAes(block, 15, aes_key, 15);
    ok = same(block, aes_cipher, 16);
    DecodeAes(block, 15, aes_key, 15);
    check("AES: EncodeAes, DecodeAes", ok && same(block, aes_plain, 16));

    put(failures == 0 ? "all fourteen exports through the import library: ok\n"
                      : "some exports gave wrong results\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
