/* SPDX-License-Identifier: MIT */
/* kalvex_win_bench LIBRARY [SAMPLES [SEED]]: the cost of every export,
 * measured the way a host calls the library.
 *
 * One source, three builds: for 32-bit Windows (it loads Kalvex.dll with
 * LoadLibrary and calls every export through a __stdcall pointer found by
 * GetProcAddress, as the legacy hosts do), for 64-bit Windows (the same with
 * the Win64 convention), and natively (dlopen and dlsym on libkalvex.so).
 * scripts/bench_windows.sh runs the three in turn, pinned to one core, and
 * compares them.
 *
 * Every call gets a fresh key: a pool of 64 random keys is cycled, with 64
 * blocks coded in place, as in the native benchmark against the peers. A
 * sample is one batch of calls timed as a whole (QueryPerformanceCounter or
 * clock_gettime for the time, rdtsc for the reference cycles); the batch is
 * sized once to about a millisecond. Each round of samples visits the
 * workloads in a fresh random order, so a slow spell of a shared core spreads
 * over all of them. The output is one line per workload:
 *     <workload> <median ns per call> <median TSC ticks per call>
 * Exit status 0 when the library loaded and every export was found. */
#if defined(_WIN32)
#include <windows.h>
#else
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <time.h>
#endif
#include <x86intrin.h>

#include "cases.h"

enum {
    kPool = 64,
    kArrayBytes = 64 * 1024,
    kMaxSamples = 101,
};

static kx_api api;

/* ---- loading -------------------------------------------------------------- */

static int load(const char *path) {
    int i;
#if defined(_WIN32)
    HMODULE lib = LoadLibraryA(path);
    if (!lib) {
        printf("cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 0;
    }
#else
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        printf("cannot load %s: %s\n", path, dlerror());
        return 0;
    }
#endif
    for (i = 0; i < 14; ++i) {
        const kx_export *e = &kx_exports[i];
#if defined(_WIN32)
        api.fn[e->ordinal] = (kx_any_fn)GetProcAddress(lib, e->name);
#else
        /* A data pointer turned into a function pointer, as POSIX allows. */
        void *sym = dlsym(lib, e->name);
        memcpy(&api.fn[e->ordinal], &sym, sizeof sym);
#endif
        if (!api.fn[e->ordinal]) {
            printf("%s has no export %s\n", path, e->name);
            return 0;
        }
    }
    return 1;
}

/* ---- time ----------------------------------------------------------------- */

static double now_ns(void) {
#if defined(_WIN32)
    static LARGE_INTEGER frequency;
    LARGE_INTEGER t;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1e9 / (double)frequency.QuadPart;
#else
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
#endif
}

/* ---- the inputs ------------------------------------------------------------- */

static uint64_t rng_state = 0x9e3779b97f4a7c15u;

static uint64_t next_random(void) { /* xorshift64* */
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 0x2545f4914f6cdd1du;
}

static void fill_random(uint8_t *p, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) p[i] = (uint8_t)(next_random() >> 56);
}

static uint8_t keys[kPool][16];
static uint8_t blocks[kPool][16];
static uint16_t subkeys[kPool][52];     /* written by MakeIdeaKey */
static uint16_t enc_subkeys[kPool][52]; /* read by IdeaBlock */
static uint8_t states[kPool][256];
static uint8_t array[kArrayBytes];

/* ---- the workloads ---------------------------------------------------------
 * Each runs `calls` calls; slot counts through the pools. */

#define FN(type, ordinal) ((type)api.fn[ordinal])

static void block_calls(int ordinal, size_t size, long calls) {
    kx_block_fn f = FN(kx_block_fn, ordinal);
    const int32_t high = (int32_t)size - 1;
    const int32_t key_high = ordinal >= 13 ? 7 : 15; /* DES reads 8 key bytes */
    long i;
    for (i = 0; i < calls; ++i) f(blocks[i % kPool], high, keys[i % kPool], key_high);
}

static void array_calls(int ordinal, int32_t key_high, long calls) {
    kx_array_fn f = FN(kx_array_fn, ordinal);
    long i;
    for (i = 0; i < calls; ++i) f(array, kArrayBytes - 1, keys[i % kPool], key_high, kArrayBytes);
}

static void encode_des(long n) { block_calls(14, 8, n); }
static void decode_des(long n) { block_calls(13, 8, n); }
static void encode_array_des(long n) { array_calls(12, 7, n); }
static void decode_array_des(long n) { array_calls(11, 7, n); }
static void encode_idea(long n) { block_calls(8, 8, n); }
static void decode_idea(long n) { block_calls(7, 8, n); }
static void encode_array_idea(long n) { array_calls(6, 15, n); }
static void decode_array_idea(long n) { array_calls(5, 15, n); }
static void encode_aes(long n) { block_calls(2, 16, n); }
static void decode_aes(long n) { block_calls(1, 16, n); }

static void make_idea_key(long calls, uint32_t encrypt) {
    kx_make_idea_key_fn f = FN(kx_make_idea_key_fn, 10);
    long i;
    for (i = 0; i < calls; ++i) f(keys[i % kPool], 15, subkeys[i % kPool], 51, encrypt);
}
static void make_idea_key_encrypt(long n) { make_idea_key(n, 1); }
static void make_idea_key_decrypt(long n) { make_idea_key(n, 0); }

static void idea_block(long calls) {
    kx_idea_block_fn f = FN(kx_idea_block_fn, 9);
    long i;
    for (i = 0; i < calls; ++i) f(blocks[i % kPool], 7, enc_subkeys[i % kPool], 51);
}

static void make_rc4_key(long calls) {
    kx_array_fn f = FN(kx_array_fn, 4);
    long i;
    for (i = 0; i < calls; ++i) f(states[i % kPool], 255, keys[i % kPool], 15, 16);
}

/* CodeRC4 on 64 KiB from one of the pool's states (each call leaves its state
 * permuted further, so every call starts from a different one). */
static void code_rc4(long calls) {
    kx_code_rc4_fn f = FN(kx_code_rc4_fn, 3);
    long i;
    for (i = 0; i < calls; ++i) f(array, kArrayBytes - 1, kArrayBytes, states[i % kPool], 255);
}

typedef struct {
    const char *name;
    void (*run)(long calls);
    long calls; /* batch size, set by calibrate() */
    double ns[kMaxSamples], ticks[kMaxSamples];
} workload;

static workload workloads[] = {
    {"EncodeDES", encode_des, 0, {0}, {0}},
    {"DecodeDES", decode_des, 0, {0}, {0}},
    {"EncodeArrayDES-64KiB", encode_array_des, 0, {0}, {0}},
    {"DecodeArrayDES-64KiB", decode_array_des, 0, {0}, {0}},
    {"MakeIdeaKey-encrypt", make_idea_key_encrypt, 0, {0}, {0}},
    {"MakeIdeaKey-decrypt", make_idea_key_decrypt, 0, {0}, {0}},
    {"IdeaBlock", idea_block, 0, {0}, {0}},
    {"EncodeIdea", encode_idea, 0, {0}, {0}},
    {"DecodeIdea", decode_idea, 0, {0}, {0}},
    {"EncodeArrayIdea-64KiB", encode_array_idea, 0, {0}, {0}},
    {"DecodeArrayIdea-64KiB", decode_array_idea, 0, {0}, {0}},
    {"MakeRC4Key-16B", make_rc4_key, 0, {0}, {0}},
    {"CodeRC4-64KiB", code_rc4, 0, {0}, {0}},
    {"EncodeAes", encode_aes, 0, {0}, {0}},
    {"DecodeAes", decode_aes, 0, {0}, {0}},
};
enum { kWorkloads = sizeof workloads / sizeof workloads[0] };

/* Runs every workload for about 100 ms before anything is measured: a
 * process started under Wine often runs slow for its first milliseconds
 * (page faults, the clock ramping up), which otherwise lands in the
 * calibration and the first samples. */
static void warm_up(void) {
    const double start = now_ns();
    int i;
    while (now_ns() - start < 1e8)
        for (i = 0; i < kWorkloads; ++i) workloads[i].run(16);
}

/* Doubles the batch until it takes at least a millisecond (this also warms
 * caches, branch predictors and the backend choice). */
static void calibrate(workload *w) {
    long calls = 1;
    for (;;) {
        double t0 = now_ns(), elapsed;
        w->run(calls);
        elapsed = now_ns() - t0;
        if (elapsed >= 1e6 || calls >= (1L << 24)) break;
        calls *= 2;
    }
    w->calls = calls;
}

static void sample(workload *w, int s) {
    double t0, t1;
    uint64_t c0, c1;
    t0 = now_ns();
    c0 = __rdtsc();
    w->run(w->calls);
    c1 = __rdtsc();
    t1 = now_ns();
    w->ns[s] = (t1 - t0) / (double)w->calls;
    w->ticks[s] = (double)(c1 - c0) / (double)w->calls;
}

static int compare_doubles(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *v, int n) {
    qsort(v, (size_t)n, sizeof *v, compare_doubles);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
    int samples = argc > 2 ? atoi(argv[2]) : 11;
    int s, i, order[kWorkloads];
    if (argc < 2 || samples < 1 || samples > kMaxSamples) {
        printf("usage: %s LIBRARY [SAMPLES (1..%d) [SEED]]\n", argv[0], kMaxSamples);
        return 2;
    }
    if (argc > 3) rng_state ^= strtoull(argv[3], NULL, 10) * 0xff51afd7ed558ccdu;
    if (!load(argv[1])) return 1;

    fill_random(&keys[0][0], sizeof keys);
    fill_random(&blocks[0][0], sizeof blocks);
    fill_random(array, sizeof array);
    for (i = 0; i < kPool; ++i) {
        FN(kx_make_idea_key_fn, 10)(keys[i], 15, enc_subkeys[i], 51, 1);
        FN(kx_array_fn, 4)(states[i], 255, keys[i], 15, 16);
    }

    warm_up();
    for (i = 0; i < kWorkloads; ++i) {
        calibrate(&workloads[i]);
        order[i] = i;
    }
    for (s = 0; s < samples; ++s) {
        for (i = kWorkloads - 1; i > 0; --i) { /* Fisher-Yates */
            int j = (int)(next_random() % (uint64_t)(i + 1)), t = order[i];
            order[i] = order[j];
            order[j] = t;
        }
        for (i = 0; i < kWorkloads; ++i) sample(&workloads[order[i]], s);
    }
    for (i = 0; i < kWorkloads; ++i) {
        workload *w = &workloads[i];
        printf("%s %.3f %.1f\n", w->name, median(w->ns, samples), median(w->ticks, samples));
    }
    return 0;
}
