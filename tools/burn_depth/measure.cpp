// SPDX-License-Identifier: MIT
// kalvex_burn_measure: how deep below its stack pointer each stack-burn site
// leaves bytes that depend on a secret, on the target this is built for.
// Linked with the library built with KALVEX_MEASURE_BURN, it calls every
// export (and the internal bulk AES calls, whose array backends burn too) at the sizes that reach
// every path of its backends, under every subset of the CPU features the machine has (so every
// backend it can run is the chosen one), at every alignment of the stack, three times: once to
// settle first-use work, once with one secret (key and data) while each site keeps what its work
// left below it, and once with another while each site compares. Prints "target NAME", then "SITE
// DEPTH" for every site the runs reached (scripts/burn_depths.sh reads it); exit status 1 when the
// site calls of two runs of a call differ.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "bulk/kalvex_bulk.h"
#include "common/burn_depths.hpp"
#include "common/cpu_features.hpp"
#include "common/stack_burn.hpp"
#include "kalvex.h"

namespace {

namespace measure = kalvex::common::burn_measure;
namespace sites = kalvex::common::burn_sites;

enum class Call { kBlock, kArray, kIdeaTable, kIdeaBlock, kRc4Key, kRc4, kBulkAes };

using BlockExport = void(KALVEX_CALL*)(std::uint8_t*, std::int32_t, const std::uint8_t*,
                                       std::int32_t);
using ArrayExport = void(KALVEX_CALL*)(std::uint8_t*, std::int32_t, const std::uint8_t*,
                                       std::int32_t, std::int32_t);

struct Case {
    Call call;
    BlockExport block;      // kBlock: the export
    ArrayExport array;      // kArray: the export
    std::int32_t high;      // kBlock: the block's High; kIdeaTable, kIdeaBlock: 1 to encrypt
    std::int32_t len;       // array bytes, RC4 bytes or RC4 key length
    std::int32_t key_high;  // below the cipher's key size: the zero-padded copy
};

// The residue test's sizes: single blocks, array tails, whole vector and
// bit-sliced batches (SSE2, AVX2, AVX-512) with and without tails, 4 KiB.
constexpr std::int32_t kArrayLengths[] = {8,    24,   136,  248,      256,  1024,
                                          1032, 2048, 2104, 4096 + 7, 4160, 5120};
constexpr std::int32_t kMaxData = 5120 + 64;
constexpr std::size_t kShiftStep = sizeof(void*) == 4 ? 4 : 16;

std::uint8_t key[256];
std::uint8_t data[kMaxData];
std::uint8_t rc4_state[256];
std::uint16_t idea_table[52];

void Fill(std::uint64_t seed) {
    auto fill = [&](std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            bytes[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    };
    fill(key, sizeof key);
    fill(data, sizeof data);
}

// One call of the case, from the same frame each time (so that the sites
// run at the same stack addresses in every run).
__attribute__((noinline)) void Run(const Case& c) {
    const std::int32_t high = kMaxData - 1;
    switch (c.call) {
        case Call::kBlock:
            return c.block(data, c.high, key, c.key_high);
        case Call::kArray:
            return c.array(data, high, key, c.key_high, c.len);
        case Call::kIdeaTable:
            return MakeIdeaKey(key, c.key_high, idea_table, 51, c.high);
        case Call::kIdeaBlock:
            MakeIdeaKey(key, 15, idea_table, 51, c.high);
            return IdeaBlock(data, 7, idea_table, 51);
        case Call::kRc4Key:
            return MakeRC4Key(rc4_state, 255, key, c.key_high, c.len);
        case Call::kRc4:
            MakeRC4Key(rc4_state, 255, key, 15, 16);
            return CodeRC4(data, high, c.len, rc4_state, 255);
        case Call::kBulkAes:
            // The library's internal AES over many blocks (the AES array
            // list), encrypting (high 1) or decrypting.
            return (c.high ? kalvex_bulk_aes_encrypt : kalvex_bulk_aes_decrypt)(
                data, static_cast<std::size_t>(c.len), key);
    }
}

// The case run with the stack pointer `shift` bytes lower (in steps of 4
// bytes on 32-bit x86, whose stack Windows keeps only 4-byte aligned, and of
// 16 on x86-64): a frame that aligns its stack to 32 or 64 bytes lies that
// much deeper at one alignment than at another.
//
// Before the call every callee-saved register the compiler may allocate is
// zeroed. They hold this program's own values (the run counter, the seed),
// which differ from run to run; a backend's prologue that saves one below
// the site would show up as a byte that depends on the secret, which no
// caller of the library hands it. Zeroed, the runs differ only in key and
// data, as the library's own work on them does.
__attribute__((noinline)) void RunShifted(const Case& c, std::size_t shift) {
    auto* pad = static_cast<volatile unsigned char*>(__builtin_alloca(shift + 1));
    pad[0] = 0;
#if defined(__x86_64__) && defined(_WIN64)
    __asm__ __volatile__(
        "xorl %%ebx, %%ebx\n\txorl %%esi, %%esi\n\txorl %%edi, %%edi\n\t"
        "xorl %%r12d, %%r12d\n\txorl %%r13d, %%r13d\n\txorl %%r14d, %%r14d\n\t"
        "xorl %%r15d, %%r15d\n\t"
        "xorps %%xmm6, %%xmm6\n\txorps %%xmm7, %%xmm7\n\txorps %%xmm8, %%xmm8\n\t"
        "xorps %%xmm9, %%xmm9\n\txorps %%xmm10, %%xmm10\n\txorps %%xmm11, %%xmm11\n\t"
        "xorps %%xmm12, %%xmm12\n\txorps %%xmm13, %%xmm13\n\txorps %%xmm14, %%xmm14\n\t"
        "xorps %%xmm15, %%xmm15"
        :
        :
        : "rbx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
#elif defined(__x86_64__)
    __asm__ __volatile__(
        "xorl %%ebx, %%ebx\n\txorl %%r12d, %%r12d\n\txorl %%r13d, %%r13d\n\t"
        "xorl %%r14d, %%r14d\n\txorl %%r15d, %%r15d"
        :
        :
        : "rbx", "r12", "r13", "r14", "r15", "memory");
#elif defined(__i386__)
    __asm__ __volatile__("xorl %%ebx, %%ebx\n\txorl %%esi, %%esi\n\txorl %%edi, %%edi"
                         :
                         :
                         : "ebx", "esi", "edi", "memory");
#endif
    Run(c);
}

void RunAll() {
    Case cases[128];
    std::size_t n = 0;
    const struct {
        BlockExport block;
        std::int32_t high;
        std::int32_t key_highs[2];  // a short key and a whole one
    } blocks[] = {{EncodeDES, 7, {3, 7}},   {DecodeDES, 7, {3, 7}},   {EncodeIdea, 7, {5, 15}},
                  {DecodeIdea, 7, {5, 15}}, {EncodeAes, 15, {9, 15}}, {DecodeAes, 15, {9, 15}}};
    for (const auto& b : blocks) {
        for (std::int32_t key_high : b.key_highs) {
            cases[n++] = {Call::kBlock, b.block, nullptr, b.high, 0, key_high};
        }
    }
    const struct {
        ArrayExport array;
        std::int32_t key_high;
    } arrays[] = {
        {EncodeArrayDES, 7}, {DecodeArrayDES, 7}, {EncodeArrayIdea, 15}, {DecodeArrayIdea, 15}};
    for (const auto& a : arrays) {
        for (std::int32_t len : kArrayLengths) {
            cases[n++] = {Call::kArray, nullptr, a.array, 0, len, a.key_high};
        }
    }
    for (std::int32_t encrypt : {0, 1}) {
        for (std::int32_t key_high : {5, 15}) {
            cases[n++] = {Call::kIdeaTable, nullptr, nullptr, encrypt, 0, key_high};
        }
        cases[n++] = {Call::kIdeaBlock, nullptr, nullptr, encrypt, 0, 15};
    }
    for (std::int32_t len : {5, 16, 256}) {
        cases[n++] = {Call::kRc4Key, nullptr, nullptr, 0, len, len - 1};
    }
    cases[n++] = {Call::kRc4Key, nullptr, nullptr, 0, 40, 9};
    for (std::int32_t len : {1, 17, 4096}) cases[n++] = {Call::kRc4, nullptr, nullptr, 0, len, 15};
    for (std::int32_t encrypt : {0, 1}) {
        for (std::int32_t len : kArrayLengths) {
            cases[n++] = {Call::kBulkAes, nullptr, nullptr, encrypt, len, 15};
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const measure::Phase phases[] = {measure::Phase::kIgnore, measure::Phase::kRecord,
                                         measure::Phase::kCompare};
        for (std::size_t shift = 0; shift < 64; shift += kShiftStep) {
            for (int run = 0; run < 3; ++run) {
                Fill(run == 2 ? 0x9e3779b97f4a7c15ull : 0x5eed5eed5eedull);
                measure::StartRun(phases[run]);
                RunShifted(cases[i], shift);
            }
            measure::StartRun(measure::Phase::kIgnore);
        }
    }
}

// Makes every family choose as on a CPU without the `cleared` features.
void ForceFeatures(std::uint32_t detected, std::uint32_t cleared) {
    kalvex::common::detail::cached_features.store(
        (detected & ~cleared) | kalvex::common::detail::kFeaturesComputed,
        std::memory_order_relaxed);
}

}  // namespace

int main() {
    const std::uint32_t detected = kalvex::common::CpuFeatures();
    // Every subset of the detected features cleared in turn.
    for (std::uint32_t cleared = detected;; cleared = (cleared - 1) & detected) {
        ForceFeatures(detected, cleared);
        RunAll();
        if (cleared == 0) break;
    }
#if defined(_WIN64)
    std::printf("target win64\n");
#elif defined(__x86_64__) && defined(__linux__)
    std::printf("target x86_64\n");
#elif defined(__i386__) && defined(_WIN32)
    std::printf("target i386\n");
#else
#error "measured targets: x86-64 Linux, 64- and 32-bit Windows"
#endif
    for (unsigned site = 0; site < sites::kCount; ++site) {
        if (measure::Reached(site)) {
            std::printf("%s %lu\n", sites::kNames[site],
                        static_cast<unsigned long>(measure::Deepest(site)));
        }
    }
    if (!measure::Consistent()) {
        std::fprintf(stderr, "the runs of a call reached different sites or stack addresses\n");
        return 1;
    }
    return 0;
}
