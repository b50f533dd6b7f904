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

/* Two hex digits a byte. */
static void unhex(const char *text, uint8_t *out) {
    for (; text[0] && text[1]; text += 2) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[k];
            value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        *out++ = (uint8_t)value;
    }
}

typedef void(KALVEX_CALL *block_export)(uint8_t *, int32_t, const uint8_t *, int32_t);
typedef void(KALVEX_CALL *array_export)(uint8_t *, int32_t, const uint8_t *, int32_t, int32_t);

/* Published vectors (DES: FIPS 46-3 example; AES-128: FIPS 197 C.1) and
 * the library's own IDEA schedule, each through the single-block exports and,
 * for the 8-byte ciphers, the array exports over two blocks and a tail. */
static const struct {
    const char *name;
    block_export encode, decode;
    array_export encode_array, decode_array;
    int size;
    const char *key, *plain, *cipher;
} kCases[] = {
    {"DES: EncodeDES, DecodeDES, EncodeArrayDES, DecodeArrayDES", EncodeDES, DecodeDES,
     EncodeArrayDES, DecodeArrayDES, 8, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"IDEA: EncodeIdea, DecodeIdea, EncodeArrayIdea, DecodeArrayIdea", EncodeIdea, DecodeIdea,
     EncodeArrayIdea, DecodeArrayIdea, 8, "00010002000300040005000600070008", "0000000100020003",
     "7554f71d860e8508"},
    {"AES: EncodeAes, DecodeAes", EncodeAes, DecodeAes, 0, 0, 16,
     "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

void host_start(void) {
    uint8_t key[16], plain[16], cipher[16], block[16], data[20];
    for (unsigned c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
        const int size = kCases[c].size;
        unhex(kCases[c].key, key);
        unhex(kCases[c].plain, plain);
        unhex(kCases[c].cipher, cipher);
        memcpy(block, plain, 16);
        kCases[c].encode(block, size - 1, key, 15);
        int ok = same(block, cipher, size);
        kCases[c].decode(block, size - 1, key, 15);
        ok &= same(block, plain, size);
        if (kCases[c].encode_array) {
            for (int k = 0; k < 20; ++k) data[k] = (uint8_t)(k < 16 ? plain[k % 8] : k);
            kCases[c].encode_array(data, 19, key, 15, 20);
            ok &= same(data, cipher, 8) && same(data + 8, cipher, 8) && data[16] == 16;
            kCases[c].decode_array(data, 19, key, 15, 20);
            ok &= same(data, plain, 8) && same(data + 8, plain, 8) && data[19] == 19;
        }
        check(kCases[c].name, ok);
    }

    /* The IDEA tables of both directions through IdeaBlock. */
    uint16_t subkeys[52];
    unhex(kCases[1].key, key);
    unhex(kCases[1].plain, plain);
    unhex(kCases[1].cipher, cipher);
    memcpy(block, plain, 8);
    MakeIdeaKey(key, 15, subkeys, 51, 1);
    IdeaBlock(block, 7, subkeys, 51);
    int ok = same(block, cipher, 8);
    MakeIdeaKey(key, 15, subkeys, 51, 0);
    IdeaBlock(block, 7, subkeys, 51);
    check("IDEA: MakeIdeaKey, IdeaBlock", ok && same(block, plain, 8));

    /* RC4: RFC 6229, the 40-bit key 0102030405, keystream bytes 0 to 15. */
    uint8_t state[256];
    unhex("0102030405", key);
    unhex("b2396305f03dc027ccc3524a0a1118a8", cipher);
    MakeRC4Key(state, 255, key, 4, 5);
    memset(block, 0, 16);
    CodeRC4(block, 15, 16, state, 255);
    check("RC4: MakeRC4Key, CodeRC4", same(block, cipher, 16));

    put(failures == 0 ? "all fourteen exports through the import library: ok\n"
                      : "some exports gave wrong results\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
