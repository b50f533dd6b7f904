/* SPDX-License-Identifier: MIT */
/* kalvex_residue: the painted-stack residue check of Kalvex.dll, run under
 * Wine. Every export runs on a stack of this program's own, once with each of
 * two secrets (key and data, or the RC4 state and the IDEA table made from the
 * key), and the two runs must leave the same bytes in the painted stack and in
 * every register the Windows calling convention lets a callee change (Win64:
 * rax, rcx, rdx, r8-r11, xmm0-5 and the upper halves of all vector registers;
 * 32-bit: eax, ecx, edx and every vector register). Exit status 0 when nothing
 * of either secret is left. The backends are the ones the DLL chooses on this
 * CPU. */
#include <cpuid.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kalvex.h"
#include "residue_exports.h"

typedef struct {
    uint64_t function;
    uint64_t arguments[5];
    uint64_t stack_top;
    uint64_t vector_level; /* 0: xmm, 1: ymm (AVX), 2: zmm and k (AVX-512BW) */
    uint64_t gpr[9];
    uint64_t unused[7];
    uint8_t vector[32][64];
    uint64_t mask[8];
} ResidueCall;

_Static_assert(offsetof(ResidueCall, stack_top) == 48, "layout");
_Static_assert(offsetof(ResidueCall, vector) == 192, "layout");
_Static_assert(offsetof(ResidueCall, mask) == 2240, "layout");

void RunOnStack(ResidueCall *call);

#if defined(_WIN64)
static const char *const kGprNames[] = {"rax", "rcx", "rdx", "r8", "r9", "r10", "r11"};
enum { kGprs = 7, kVectors = 16, kVectorsWithAvx512 = 32, kShiftStep = 16 };
#else
static const char *const kGprNames[] = {"eax", "ecx", "edx"};
enum { kGprs = 3, kVectors = 8, kVectorsWithAvx512 = 8, kShiftStep = 4 };
#endif

#define STACK_SIZE (256 * 1024)
#define MAX_DATA (5120 + 64)

static uint8_t g_stack_memory[STACK_SIZE + 64];
static uint8_t g_paint[STACK_SIZE];
static uint8_t g_left[2][STACK_SIZE];
static uint8_t g_key[256];
static uint8_t g_data[MAX_DATA];
static uint8_t g_rc4_state[256];
static uint16_t g_idea_table[52];

static uint64_t Next(uint64_t *s) {
    *s ^= *s << 13;
    *s ^= *s >> 7;
    *s ^= *s << 17;
    return *s;
}

static void Fill(uint8_t *bytes, size_t n, uint64_t seed) {
    for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(Next(&seed) >> 24);
}

static uint64_t VectorLevel(void) {
    unsigned eax, ebx, ecx, edx;
    uint32_t xcr0_low, xcr0_high;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 27)) || !(ecx & (1u << 28)))
        return 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    (void)xcr0_high;
    if ((xcr0_low & 0x6) != 0x6) return 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 16)) &&
        (ebx & (1u << 30)) && (xcr0_low & 0xE6) == 0xE6)
        return 2;
    return 1;
}

typedef struct {
    const char *name;
    enum ResidueExport what;
    int32_t len;
    int32_t key_high;
} Case;

/* The single-block and key calls; the array exports follow at every length
 * of kArrayLengths. The same sizes as the native residue test and the burn
 * measurement: single blocks, array tails, whole vector and bit-sliced
 * batches with and without tails, 4 KiB. */
static const Case kCases[] = {
    {"EncodeDES", kEncodeDES, 0, 7},
    {"EncodeDES short key", kEncodeDES, 0, 3},
    {"DecodeDES", kDecodeDES, 0, 7},
    {"MakeIdeaKey encrypt", kMakeIdeaKeyEncrypt, 0, 15},
    {"MakeIdeaKey decrypt", kMakeIdeaKeyDecrypt, 0, 15},
    {"IdeaBlock", kIdeaBlock, 0, 15},
    {"EncodeIdea", kEncodeIdea, 0, 15},
    {"EncodeIdea short key", kEncodeIdea, 0, 5},
    {"DecodeIdea", kDecodeIdea, 0, 15},
    {"MakeRC4Key 5", kMakeRC4Key, 5, 4},
    {"MakeRC4Key 16", kMakeRC4Key, 16, 15},
    {"MakeRC4Key 256", kMakeRC4Key, 256, 255},
    {"MakeRC4Key short key", kMakeRC4Key, 40, 9},
    {"CodeRC4 1", kCodeRC4, 1, 15},
    {"CodeRC4 17", kCodeRC4, 17, 15},
    {"CodeRC4 4096", kCodeRC4, 4096, 15},
    {"EncodeAes", kEncodeAes, 0, 15},
    {"EncodeAes short key", kEncodeAes, 0, 9},
    {"DecodeAes", kDecodeAes, 0, 15},
};

static const Case kArrays[] = {
    {"EncodeArrayDES", kEncodeArrayDES, 0, 7},
    {"DecodeArrayDES", kDecodeArrayDES, 0, 7},
    {"EncodeArrayIdea", kEncodeArrayIdea, 0, 15},
    {"DecodeArrayIdea", kDecodeArrayIdea, 0, 15},
};

static const int32_t kArrayLengths[] = {8,    24,   136,  248,      256,  1024,
                                        1032, 2048, 2104, 4096 + 7, 4160, 5120};

static uint64_t P(const void *p) { return (uint64_t)(uintptr_t)p; }
static uint64_t I(int32_t v) { return (uint64_t)(uint32_t)v; }

/* The call of `c` on the buffers; an RC4 state or an IDEA table is made from
 * the key on the normal stack first. */
static void Prepare(const Case *c, ResidueCall *call) {
    const int32_t high = MAX_DATA - 1;
    uint64_t *a = call->arguments;
    memset(call, 0, sizeof *call);
    call->function = ResidueFunction(c->what);
    switch (c->what) {
        case kEncodeDES:
        case kDecodeDES:
        case kEncodeIdea:
        case kDecodeIdea:
        case kEncodeAes:
        case kDecodeAes:
            a[0] = P(g_data), a[1] = I(15), a[2] = P(g_key), a[3] = I(c->key_high);
            break;
        case kEncodeArrayDES:
        case kDecodeArrayDES:
        case kEncodeArrayIdea:
        case kDecodeArrayIdea:
            a[0] = P(g_data), a[1] = I(high), a[2] = P(g_key), a[3] = I(c->key_high),
            a[4] = I(c->len);
            break;
        case kMakeIdeaKeyEncrypt:
        case kMakeIdeaKeyDecrypt:
            a[0] = P(g_key), a[1] = I(c->key_high), a[2] = P(g_idea_table), a[3] = I(51),
            a[4] = c->what == kMakeIdeaKeyEncrypt;
            break;
        case kIdeaBlock:
            MakeIdeaKey(g_key, 15, g_idea_table, 51, 1);
            a[0] = P(g_data), a[1] = I(7), a[2] = P(g_idea_table), a[3] = I(51);
            break;
        case kMakeRC4Key:
            a[0] = P(g_rc4_state), a[1] = I(255), a[2] = P(g_key), a[3] = I(c->key_high),
            a[4] = I(c->len);
            break;
        case kCodeRC4:
            MakeRC4Key(g_rc4_state, 255, g_key, 15, 16);
            a[0] = P(g_data), a[1] = I(high), a[2] = I(c->len), a[3] = P(g_rc4_state),
            a[4] = I(255);
            break;
    }
}

/* Every run goes through the one record, so that its address (which the
 * callee may save with a register it preserves) is the same in both. */
static ResidueCall g_live;

/* The stack's top lies `shift` bytes below the painted area's. */
static void Run(ResidueCall *call, uint8_t *stack, uint8_t *left, size_t shift) {
    memcpy(stack, g_paint, STACK_SIZE);
    g_live = *call;
    g_live.stack_top = P(stack + STACK_SIZE - shift);
    g_live.vector_level = VectorLevel();
    RunOnStack(&g_live);
    *call = g_live;
    memcpy(left, stack, STACK_SIZE);
}

/* What one case left, over every alignment. */
typedef struct {
    size_t depth;       /* the most stack bytes any run used */
    size_t stack_bytes; /* secret-dependent stack bytes, summed over the alignments */
    size_t reg_bytes;   /* secret-dependent register bytes, likewise */
    char regs[512];     /* the registers that differed */
    char shifts[128];   /* the alignments at which anything differed */
} Outcome;

/* The case run with each of two secrets, the stack's top `shift` bytes below
 * its 64-byte aligned place, and the two runs compared into `out`. */
static void CheckCase(const Case *c, uint8_t *stack, size_t shift, int verbose, Outcome *out) {
    static ResidueCall calls[2];
    const uint64_t level = VectorLevel();
    const int vectors = level == 2 ? kVectorsWithAvx512 : kVectors;
    const int vector_bytes = level == 2 ? 64 : level == 1 ? 32 : 16;
    const size_t before = out->stack_bytes + out->reg_bytes;
    for (int run = 0; run < 2; ++run) {
        uint8_t saved_data[MAX_DATA], saved_state[256];
        ResidueCall warm;
        Fill(g_key, sizeof g_key, 0x1111 + 0x1000u * (unsigned)run);
        Fill(g_data, sizeof g_data, 0x2222 + 0x1000u * (unsigned)run);
        Prepare(c, &calls[run]);
        /* A first call, so that nothing done once per process (the feature
         * word) differs between the compared runs. */
        memcpy(saved_data, g_data, sizeof g_data);
        memcpy(saved_state, g_rc4_state, sizeof g_rc4_state);
        warm = calls[run];
        Run(&warm, stack, g_left[run], shift);
        memcpy(g_data, saved_data, sizeof g_data);
        memcpy(g_rc4_state, saved_state, sizeof g_rc4_state);
        Run(&calls[run], stack, g_left[run], shift);
    }
    for (size_t i = 0; i < STACK_SIZE; ++i) {
        if (g_left[0][i] != g_paint[i] && STACK_SIZE - i > out->depth) out->depth = STACK_SIZE - i;
        out->stack_bytes += g_left[0][i] != g_left[1][i];
        if (verbose && g_left[0][i] != g_left[1][i])
            printf("  shift %u, %u bytes below the caller: %02x, %02x\n", (unsigned)shift,
                   (unsigned)(STACK_SIZE - shift - i), g_left[0][i], g_left[1][i]);
    }
    for (int r = 0; r < kGprs; ++r) {
        if (calls[0].gpr[r] != calls[1].gpr[r]) {
            out->reg_bytes += 8;
            snprintf(out->regs + strlen(out->regs), sizeof out->regs - strlen(out->regs), " %s",
                     kGprNames[r]);
        }
    }
    for (int v = 0; v < vectors; ++v) {
        int differing = 0;
        for (int i = 0; i < vector_bytes; ++i)
            differing += calls[0].vector[v][i] != calls[1].vector[v][i];
        if (differing) {
            out->reg_bytes += (size_t)differing;
            snprintf(out->regs + strlen(out->regs), sizeof out->regs - strlen(out->regs),
                     " %cmm%d(%d)", "xyz"[level], v, differing);
        }
    }
    for (int m = 0; level == 2 && m < 8; ++m) {
        if (calls[0].mask[m] != calls[1].mask[m]) {
            out->reg_bytes += 8;
            snprintf(out->regs + strlen(out->regs), sizeof out->regs - strlen(out->regs), " k%d",
                     m);
        }
    }
    if (out->stack_bytes + out->reg_bytes != before)
        snprintf(out->shifts + strlen(out->shifts), sizeof out->shifts - strlen(out->shifts), " %u",
                 (unsigned)shift);
}

int main(int argc, char **argv) {
    /* -v: where each secret-dependent stack byte lies. */
    const int verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
    uint8_t *stack = g_stack_memory + (64 - (uintptr_t)g_stack_memory % 64);
    int failed = 0;
    Fill(g_paint, STACK_SIZE, 0x5eed5eed5eedull);
    const size_t singles = sizeof kCases / sizeof kCases[0];
    const size_t lengths = sizeof kArrayLengths / sizeof kArrayLengths[0];
    const size_t arrays = sizeof kArrays / sizeof kArrays[0];
    for (size_t k = 0; k < singles + arrays * lengths; ++k) {
        Case c;
        char name[32];
        Outcome out;
        if (k < singles) {
            c = kCases[k];
        } else {
            c = kArrays[(k - singles) / lengths];
            c.len = kArrayLengths[(k - singles) % lengths];
            snprintf(name, sizeof name, "%s %d", c.name, (int)c.len);
            c.name = name;
        }
        memset(&out, 0, sizeof out);
        for (size_t shift = 0; shift < 64; shift += kShiftStep)
            CheckCase(&c, stack, shift, verbose, &out);
        printf(
            "%-24s stack used %6u, secret-dependent: %5u stack bytes, %4u register bytes%s%s%s\n",
            c.name, (unsigned)out.depth, (unsigned)out.stack_bytes, (unsigned)out.reg_bytes,
            out.regs, out.shifts[0] ? "; stack shifted by" : "", out.shifts);
        failed |= out.stack_bytes != 0 || out.reg_bytes != 0;
    }
    printf("Kalvex.dll %d-bit, every stack alignment: %s\n", (int)(8 * sizeof(void *)),
           failed ? "secret-dependent bytes left behind" : "nothing of a secret left behind");
    return failed;
}
