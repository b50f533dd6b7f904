/* SPDX-License-Identifier: MIT */
/* kalvex_host_test CASES: a Windows host of Kalvex.dll, run under Wine.
 *
 * It uses the DLL the way the legacy hosts do: LoadLibrary("Kalvex.dll"),
 * exports found by name and by ordinal, every call through a __stdcall
 * pointer (on 32 bits). It checks
 *   - the export table as the loader sees it: each name and its ordinal give
 *     the same address, decorated or miscased names and ordinals outside 1..14
 *     give none;
 *   - the calling convention: each export is called from an assembly thunk
 *     that pushes the argument words itself and then checks that the stack
 *     pointer is back where it was (the callee removed its words) and that
 *     the callee-saved registers survived, with the stack at every 4-byte
 *     misalignment a 32-bit Windows caller may hand over;
 *   - published vectors, the aliasing and open-array cases;
 *   - the recorded cases of the native library (CASES), replayed here;
 *   - the same cases from several threads at once.
 * Exit status 0 when everything agrees. */
#include <windows.h>

#include "cases.h"

static int failures = 0;
static int checks = 0;

static void expect(int ok, const char *what) {
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAIL: %s\n", what);
    }
}

static void expect_bytes(const void *got, const void *want, size_t n, const char *what) {
    expect(memcmp(got, want, n) == 0, what);
}

static kx_api api;

/* ---- export table --------------------------------------------------------- */

static HMODULE load_and_resolve(void) {
    HMODULE dll = LoadLibraryA("Kalvex.dll");
    size_t i;
    char what[96];
    static const char *absent[] = {"_EncodeDES@16", "EncodeDES@16", "_EncodeDES",   "encodedes",
                                   "ENCODEDES",     "DllMain",      "DllEntryPoint"};
    if (!dll) {
        printf("FAIL: LoadLibrary(\"Kalvex.dll\") error %lu\n", (unsigned long)GetLastError());
        exit(1);
    }
    for (i = 0; i < 14; ++i) {
        const kx_export *e = &kx_exports[i];
        FARPROC by_name = GetProcAddress(dll, e->name);
        FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(e->ordinal));
        snprintf(what, sizeof what, "%s found by name and by ordinal %d, same address", e->name,
                 e->ordinal);
        expect(by_name != NULL && by_name == by_ordinal, what);
        api.fn[e->ordinal] = (kx_any_fn)by_name;
    }
    for (i = 0; i < sizeof absent / sizeof absent[0]; ++i) {
        snprintf(what, sizeof what, "no export named %s", absent[i]);
        expect(GetProcAddress(dll, absent[i]) == NULL, what);
    }
    expect(GetProcAddress(dll, MAKEINTRESOURCEA(15)) == NULL, "no export at ordinal 15");
    for (i = 1; i <= 14; ++i)
        if (!api.fn[i]) exit(1);
    return dll;
}

/* ---- calling convention ----------------------------------------------------
 * kx_checked_call(fn, words, n, misalign) calls fn with the n argument words
 * words[0..n-1] and returns 0 when the call kept the convention, else
 *   1: the stack pointer differs after the call (on 32 bits: the callee did not
 *      remove exactly its n words),
 *   2: a callee-saved register was changed.
 * On 32 bits, misalign (0, 4, 8 or 12) is subtracted from a 16-byte aligned
 * stack before the words are pushed: Windows guarantees only 4-byte
 * alignment to a 32-bit callee. words must have room for 5 entries. */
uint32_t kx_checked_call(kx_any_fn fn, const uintptr_t *words, int n, uint32_t misalign);

#if defined(__i386__)
__asm__(
    ".text\n"
    ".globl _kx_checked_call\n"
    "_kx_checked_call:\n"
    "  push %ebp\n"
    "  mov %esp, %ebp\n"
    "  push %ebx\n"
    "  push %esi\n"
    "  push %edi\n"
    "  mov 12(%ebp), %esi\n" /* words */
    "  mov 16(%ebp), %ecx\n" /* n */
    "  and $-16, %esp\n"
    "  sub 20(%ebp), %esp\n" /* misalign */
    "  push %ebp\n"          /* copy of the frame pointer, checked below */
    "  mov %esp, %ebx\n"     /* where esp must be after the call */
    "1: test %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ecx,4)\n" /* last word first */
    "  dec %ecx\n"
    "  jmp 1b\n"
    "2: mov 8(%ebp), %eax\n"
    "  mov $0x51525354, %esi\n"
    "  mov $0x7d7c7b7a, %edi\n"
    "  call *%eax\n"
    "  xor %eax, %eax\n"
    "  cmp %ebx, %esp\n"
    "  je 3f\n"
    "  or $1, %eax\n"
    "3: mov %ebx, %esp\n"
    "  cmp $0x51525354, %esi\n"
    "  jne 4f\n"
    "  cmp $0x7d7c7b7a, %edi\n"
    "  jne 4f\n"
    "  cmp (%esp), %ebp\n"
    "  je 5f\n"
    "4: or $2, %eax\n"
    "5: pop %ebp\n"
    "  lea -12(%ebp), %esp\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  pop %ebx\n"
    "  pop %ebp\n"
    "  ret\n");
#elif defined(__x86_64__)
/* Win64: four arguments in rcx, rdx, r8, r9, the fifth on the stack above
 * 32 bytes of home space; the caller removes them. Checked: rsp and the
 * non-volatile rbx, rbp, rsi, rdi, r12 to r15. The alignment is fixed by the
 * ABI (16 bytes at the call), so misalign is not used. */
__asm__(
    ".text\n"
    ".globl kx_checked_call\n"
    "kx_checked_call:\n"
    "  push %rbp\n"
    "  mov %rsp, %rbp\n"
    "  push %rbx\n"
    "  push %rsi\n"
    "  push %rdi\n"
    "  push %r12\n"
    "  push %r13\n"
    "  push %r14\n"
    "  push %r15\n"
    "  sub $56, %rsp\n" /* home space, word 5, frame pointer copy */
    "  mov %rcx, %rax\n"
    "  mov %rdx, %r10\n"
    "  mov 32(%r10), %r11\n"
    "  mov %r11, 32(%rsp)\n"
    "  mov %rbp, 40(%rsp)\n"
    "  mov (%r10), %rcx\n"
    "  mov 8(%r10), %rdx\n"
    "  mov 16(%r10), %r8\n"
    "  mov 24(%r10), %r9\n"
    "  mov %rsp, %rbx\n"
    "  movabs $0x5152535455565758, %rsi\n"
    "  movabs $0x7d7c7b7a79787776, %rdi\n"
    "  lea 1(%rsi), %r12\n"
    "  lea 2(%rsi), %r13\n"
    "  lea 3(%rsi), %r14\n"
    "  lea 4(%rsi), %r15\n"
    "  call *%rax\n"
    "  xor %eax, %eax\n"
    "  cmp %rbx, %rsp\n"
    "  je 1f\n"
    "  or $1, %eax\n"
    "1: mov %rbx, %rsp\n"
    "  movabs $0x5152535455565758, %rcx\n"
    "  cmp %rcx, %rsi\n"
    "  jne 2f\n"
    "  movabs $0x7d7c7b7a79787776, %rdx\n"
    "  cmp %rdx, %rdi\n"
    "  jne 2f\n"
    "  lea 1(%rcx), %rdx\n"
    "  cmp %rdx, %r12\n"
    "  jne 2f\n"
    "  lea 2(%rcx), %rdx\n"
    "  cmp %rdx, %r13\n"
    "  jne 2f\n"
    "  lea 3(%rcx), %rdx\n"
    "  cmp %rdx, %r14\n"
    "  jne 2f\n"
    "  lea 4(%rcx), %rdx\n"
    "  cmp %rdx, %r15\n"
    "  jne 2f\n"
    "  cmp 40(%rsp), %rbp\n"
    "  je 3f\n"
    "2: or $2, %eax\n"
    "3: mov 40(%rsp), %rbp\n"
    "  lea -56(%rbp), %rsp\n"
    "  pop %r15\n"
    "  pop %r14\n"
    "  pop %r13\n"
    "  pop %r12\n"
    "  pop %rdi\n"
    "  pop %rsi\n"
    "  pop %rbx\n"
    "  pop %rbp\n"
    "  ret\n");
#else
#error "kx_checked_call is written for x86 and x86-64"
#endif

/* Packs a case into argument words in the order of the export's parameters:
 * CodeRC4 (Data, DataHigh, Len, State, StateHigh), MakeIdeaKey (Key, KeyHigh,
 * SubKeys, SubKeysHigh, Encrypt, an unsigned word), and every other export
 * (Block or Data, its high index, Key, KeyHigh, and Len or KeyLen where it
 * has a fifth). */
static int case_words(kx_case *c, uintptr_t words[5]) {
    uintptr_t data = (uintptr_t)c->data, key = (uintptr_t)c->key, state = (uintptr_t)c->state;
    uintptr_t dh = (uintptr_t)(intptr_t)c->data_high, kh = (uintptr_t)(intptr_t)c->key_high;
    uintptr_t count = (uintptr_t)(intptr_t)c->count;
    const uintptr_t code_rc4[5] = {data, dh, count, state, dh};
    const uintptr_t make_idea_key[5] = {key, kh, data, dh, (uintptr_t)(uint32_t)c->count};
    const uintptr_t others[5] = {data, dh, key, kh, count};
    memcpy(words,
           c->ordinal == 3    ? code_rc4
           : c->ordinal == 10 ? make_idea_key
                              : others,
           sizeof code_rc4);
    return kx_exports[c->ordinal - 1].words;
}

/* Calls every export through the thunk with the argument words of a
 * recorded case and compares with the typed call. */
static void check_calling_convention(const kx_case *cases, const kx_case *wants, long n_cases) {
    int ordinal;
    char what[112];
    for (ordinal = 1; ordinal <= 14; ++ordinal) {
        long i;
        uint32_t misalign;
        for (i = 0; i < n_cases && cases[i].ordinal != ordinal; ++i) {
        }
        if (i == n_cases) {
            expect(0, "a recorded case for every export");
            continue;
        }
        for (misalign = 0; misalign < 16; misalign += 4) {
            kx_case c = cases[i];
            uintptr_t words[5] = {0};
            int n = case_words(&c, words);
            uint32_t fault = kx_checked_call(api.fn[ordinal], words, n, misalign);
            snprintf(what, sizeof what,
                     "%s removes its %d words, keeps the saved registers (stack shifted by %u)",
                     kx_exports[ordinal - 1].name, n, (unsigned)misalign);
            expect(fault == 0, what);
            snprintf(what, sizeof what, "%s through the thunk gives the recorded result",
                     kx_exports[ordinal - 1].name);
            expect(memcmp(c.data, wants[i].data, c.data_len) == 0 &&
                       memcmp(c.state, wants[i].state, c.state_len) == 0,
                   what);
        }
    }
}

/* ---- published vectors ---------------------------------------------------- */

#define BLOCK_FN(name) ((kx_block_fn)api.fn[name##_ORD])
enum {
    DecodeAes_ORD = 1,
    EncodeAes_ORD,
    CodeRC4_ORD,
    MakeRC4Key_ORD,
    DecodeArrayIdea_ORD,
    EncodeArrayIdea_ORD,
    DecodeIdea_ORD,
    EncodeIdea_ORD,
    IdeaBlock_ORD,
    MakeIdeaKey_ORD,
    DecodeArrayDES_ORD,
    EncodeArrayDES_ORD,
    DecodeDES_ORD,
    EncodeDES_ORD
};
#define ARRAY_FN(name) ((kx_array_fn)api.fn[name##_ORD])
#define IDEA_BLOCK ((kx_idea_block_fn)api.fn[IdeaBlock_ORD])
#define MAKE_IDEA_KEY ((kx_make_idea_key_fn)api.fn[MakeIdeaKey_ORD])
#define CODE_RC4 ((kx_code_rc4_fn)api.fn[CodeRC4_ORD])
#define MAKE_RC4_KEY ((kx_array_fn)api.fn[MakeRC4Key_ORD])

static const uint8_t des_key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
static const uint8_t des_plain[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
static const uint8_t des_cipher[8] = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15};
static const uint8_t aes_key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
static const uint8_t aes_plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
static const uint8_t aes_cipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                       0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
static const uint8_t idea_key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
static const uint8_t idea_plain[8] = {0, 0, 0, 1, 0, 2, 0, 3};
static const uint8_t idea_cipher[8] = {0x75, 0x54, 0xf7, 0x1d, 0x86, 0x0e, 0x85, 0x08};
static const uint8_t rc4_key[5] = {1, 2, 3, 4, 5};
static const uint8_t rc4_stream[16] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                       0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};

typedef struct {
    const char *name;
    int encode, decode;
    const uint8_t *key, *plain, *cipher;
    size_t key_len, block;
} block_vector;

static const block_vector block_vectors[] = {
    {"DES FIPS 81", EncodeDES_ORD, DecodeDES_ORD, des_key, des_plain, des_cipher, 8, 8},
    {"AES FIPS 197 C.1", EncodeAes_ORD, DecodeAes_ORD, aes_key, aes_plain, aes_cipher, 16, 16},
    {"IDEA library schedule", EncodeIdea_ORD, DecodeIdea_ORD, idea_key, idea_plain, idea_cipher, 16,
     8},
};

static void check_vectors(void) {
    size_t v;
    char what[96];
    for (v = 0; v < sizeof block_vectors / sizeof block_vectors[0]; ++v) {
        const block_vector *t = &block_vectors[v];
        uint8_t block[16], same[32];
        memcpy(block, t->plain, t->block);
        ((kx_block_fn)api.fn[t->encode])(block, (int32_t)t->block - 1, t->key,
                                         (int32_t)t->key_len - 1);
        snprintf(what, sizeof what, "%s encrypts", t->name);
        expect_bytes(block, t->cipher, t->block, what);
        ((kx_block_fn)api.fn[t->decode])(block, (int32_t)t->block - 1, t->key,
                                         (int32_t)t->key_len - 1);
        snprintf(what, sizeof what, "%s decrypts", t->name);
        expect_bytes(block, t->plain, t->block, what);

        /* Block and Key in the same memory act as two buffers with the same bytes. */
        memcpy(block, t->key, t->block);
        memcpy(same, t->key, t->key_len);
        ((kx_block_fn)api.fn[t->encode])(block, (int32_t)t->block - 1, t->key,
                                         (int32_t)t->key_len - 1);
        ((kx_block_fn)api.fn[t->encode])(same, (int32_t)t->key_len - 1, same,
                                         (int32_t)t->key_len - 1);
        snprintf(what, sizeof what, "%s with Block = Key", t->name);
        expect_bytes(same, block, t->block, what);
    }
    {
        /* RC4: the keystream of RFC 6229, key 0102030405, over zero bytes. */
        uint8_t state[256], data[16] = {0};
        MAKE_RC4_KEY(state, 255, rc4_key, 4, 5);
        CODE_RC4(data, 15, 16, state, 255);
        expect_bytes(data, rc4_stream, 16, "RC4 RFC 6229 key 0102030405");
    }
}

/* ---- aliasing and open-array cases ---------------------------------------- */

static void check_open_arrays(void) {
    uint8_t data[40], want[40], key24[24], state[256], state2[256];
    _Alignas(8) uint8_t words[2 * 56];
    uint16_t sub[52], sub_dec[52], sub2[56];
    int32_t high, len;
    size_t i;
    static const int32_t highs[] = {-1, 0, 7, 0x7fffffff};

    /* The highest index of an in-place array has no effect; bytes past the
     * block stay. */
    memset(want, 0xa5, sizeof want);
    memcpy(want, des_cipher, 8);
    for (i = 0; i < 4; ++i) {
        high = highs[i];
        memset(data, 0xa5, sizeof data);
        memcpy(data, des_plain, 8);
        BLOCK_FN(EncodeDES)(data, high, des_key, 7);
        expect_bytes(data, want, sizeof data, "EncodeDES ignores the Block highest index");
    }

    /* A key longer than the cipher reads: the extra bytes have no effect and
     * the caller's key is unchanged. */
    memcpy(key24, des_key, 8);
    memset(key24 + 8, 0x3c, 16);
    memcpy(data, des_plain, 8);
    BLOCK_FN(EncodeDES)(data, 7, key24, 23);
    expect_bytes(data, des_cipher, 8, "EncodeDES with a 24-byte key uses its first 8 bytes");
    expect(key24[8] == 0x3c && memcmp(key24, des_key, 8) == 0, "the key is not written");

    /* Array drivers: Len div 8 whole blocks, tail untouched, Len < 8 does nothing. */
    {
        static const int32_t lens[] = {-8, 0, 1, 7, 8, 15, 20, 40};
        for (i = 0; i < sizeof lens / sizeof lens[0]; ++i) {
            size_t b;
            len = lens[i];
            for (b = 0; b < sizeof data; ++b) data[b] = (uint8_t)(b * 7);
            memcpy(want, data, sizeof want);
            for (b = 0; len > 0 && b + 8 <= (size_t)len; b += 8)
                BLOCK_FN(EncodeDES)(want + b, 7, des_key, 7);
            ARRAY_FN(EncodeArrayDES)(data, -1, des_key, 7, len);
            expect_bytes(data, want, sizeof data, "EncodeArrayDES codes Len div 8 blocks");
            ARRAY_FN(DecodeArrayDES)(data, 0, des_key, 7, len);
            for (b = 0; b < sizeof data; ++b) want[b] = (uint8_t)(b * 7);
            expect_bytes(data, want, sizeof data, "DecodeArrayDES restores them");
        }
    }

    /* EncodeArrayIdea with the key inside Data equals a separate key copy. */
    for (i = 0; i < sizeof data; ++i) data[i] = (uint8_t)(i * 13 + 1);
    memcpy(want, data, sizeof want);
    ARRAY_FN(EncodeArrayIdea)(want, 39, data + 8, 15, 40);
    ARRAY_FN(EncodeArrayIdea)(data, 39, data + 8, 15, 40);
    expect_bytes(data, want, sizeof data, "EncodeArrayIdea with Key inside Data");
    memcpy(want, data, sizeof want);
    ARRAY_FN(DecodeArrayIdea)(data, 39, idea_key, 15, 33);
    ARRAY_FN(EncodeArrayIdea)(data, 39, idea_key, 15, 33);
    expect_bytes(data, want, sizeof data, "IDEA array drivers invert each other");

    /* MakeIdeaKey: the Encrypt flag is the low byte only; Key inside SubKeys. */
    MAKE_IDEA_KEY(idea_key, 15, sub, 51, 1);
    MAKE_IDEA_KEY(idea_key, 15, sub_dec, -1, 0xffffff00u);
    memcpy(data, idea_plain, 8);
    IDEA_BLOCK(data, 7, sub, 51);
    expect_bytes(data, idea_cipher, 8, "MakeIdeaKey + IdeaBlock encrypt");
    IDEA_BLOCK(data, 7, sub_dec, 51);
    expect_bytes(data, idea_plain, 8, "Encrypt 0xffffff00 builds the decryption table");
    memcpy(words, idea_key, 16);
    MAKE_IDEA_KEY(words, 15, (uint16_t *)(void *)words, 51, 1);
    expect_bytes(words, sub, sizeof sub, "MakeIdeaKey with Key inside SubKeys");

    /* IdeaBlock with SubKeys sharing memory with Block. */
    memcpy(sub2, sub, sizeof sub);
    memcpy(data, sub2, 8);
    IDEA_BLOCK(data, 7, sub, 51);
    IDEA_BLOCK((uint8_t *)sub2, 7, sub2, 51);
    expect_bytes(sub2, data, 8, "IdeaBlock with SubKeys sharing Block");

    /* MakeRC4Key with the key inside State; CodeRC4 with Len <= 0. */
    for (i = 0; i < 256; ++i) state[i] = (uint8_t)(255 - i);
    memcpy(key24, state + 100, 16);
    MAKE_RC4_KEY(state2, 255, key24, 15, 16);
    MAKE_RC4_KEY(state, 255, state + 100, 15, 16);
    expect_bytes(state, state2, 256, "MakeRC4Key with Key inside State");
    MAKE_RC4_KEY(state2, 255, key24, 15, -16);
    expect_bytes(state, state2, 256, "MakeRC4Key: a negative KeyLen acts as its magnitude");
    memset(data, 0x11, 16);
    memcpy(want, data, 16);
    CODE_RC4(data, 15, 0, state, 255);
    CODE_RC4(data, 15, -5, state, 255);
    expect_bytes(data, want, 16, "CodeRC4 with Len <= 0 leaves Data");
    expect_bytes(state, state2, 256, "CodeRC4 with Len <= 0 leaves State");
}

/* ---- recorded cases ------------------------------------------------------- */

static kx_case *cases, *wants;
static long n_cases;

enum { THREADS = 6, ROUNDS = 4 };

static DWORD WINAPI replay_thread(LPVOID arg) {
    long wrong = 0;
    int round;
    (void)arg;
    for (round = 0; round < ROUNDS; ++round) wrong += kx_replay(&api, cases, wants, n_cases);
    return (DWORD)wrong;
}

static void check_threads(void) {
    HANDLE threads[THREADS];
    int t;
    long wrong = 0;
    char what[80];
    for (t = 0; t < THREADS; ++t) {
        threads[t] = CreateThread(NULL, 0, replay_thread, NULL, 0, NULL);
        expect(threads[t] != NULL, "CreateThread");
        if (!threads[t]) return;
    }
    WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
    for (t = 0; t < THREADS; ++t) {
        DWORD code = 0;
        GetExitCodeThread(threads[t], &code);
        wrong += (long)code;
        CloseHandle(threads[t]);
    }
    snprintf(what, sizeof what, "%d threads x %d rounds agree with the sequential results", THREADS,
             ROUNDS);
    expect(wrong == 0, what);
}

/* Loading and unloading do nothing of ours: the DLL loads and unloads again
 * and again, each time with working exports, and is gone after the last
 * FreeLibrary. */
static void check_load_unload(void) {
    int round, ok = 1;
    for (round = 0; round < 20 && ok; ++round) {
        HMODULE dll = LoadLibraryA("Kalvex.dll");
        kx_block_fn encode = dll ? (kx_block_fn)(kx_any_fn)GetProcAddress(dll, "EncodeDES") : NULL;
        uint8_t block[8];
        memcpy(block, des_plain, 8);
        if (encode) encode(block, 7, des_key, 7);
        ok = encode && memcmp(block, des_cipher, 8) == 0 && FreeLibrary(dll);
    }
    expect(ok, "20 rounds of LoadLibrary, EncodeDES, FreeLibrary");
    expect(GetModuleHandleA("Kalvex.dll") == NULL,
           "Kalvex.dll is unloaded after the last FreeLibrary");
}

int main(int argc, char **argv) {
    HMODULE dll;
    const char *bits = sizeof(void *) == 4 ? "32-bit" : "64-bit";
    if (argc < 2) {
        printf("usage: %s CASES\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    n_cases = kx_load_cases(argv[1], &cases, &wants);
    if (n_cases < 0) return 1;
    dll = load_and_resolve();
    check_calling_convention(cases, wants, n_cases);
    check_vectors();
    check_open_arrays();
    {
        long wrong = kx_replay(&api, cases, wants, n_cases);
        char what[96];
        snprintf(what, sizeof what, "%ld recorded cases of the native library replay equal",
                 n_cases);
        expect(wrong == 0, what);
    }
    check_threads();
    FreeLibrary(dll);
    check_load_unload();
    printf("Kalvex.dll %s host test: %d checks, %ld replayed cases, %d threads\n", bits, checks,
           n_cases, THREADS);
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
