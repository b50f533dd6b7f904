// SPDX-License-Identifier: MIT
#include "common/cpu_features.hpp"

#include <atomic>
#include <cstdlib>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define KALVEX_X86 1
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#define KALVEX_AARCH64_LINUX 1
#endif

namespace kalvex::common {
namespace {

#if KALVEX_X86
std::uint64_t ReadXcr0() {
    std::uint32_t eax = 0, edx = 0;
    __asm__ __volatile__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<std::uint64_t>(edx) << 32) | eax;
}

std::uint32_t DetectFeatures() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 1) return 0;
    __cpuid(1, eax, ebx, ecx, edx);
    std::uint32_t features = 0;
    if (edx & (1u << 26)) features |= kCpuSse2;
    if (ecx & (1u << 9)) features |= kCpuSsse3;
    if (ecx & (1u << 25)) features |= kCpuAesNi;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    const std::uint64_t xcr0 = osxsave ? ReadXcr0() : 0;
    const bool ymm_saved = (xcr0 & 0x6) == 0x6;
    // The ZMM state: the opmask registers, the upper halves of ZMM0-15 and
    // ZMM16-31 (XCR0 bits 5-7), beside the SSE and AVX state.
    const bool zmm_saved = (xcr0 & 0xE6) == 0xE6;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        if ((ebx & (1u << 5)) && avx && ymm_saved) features |= kCpuAvx2;
        if (ebx & (1u << 8)) features |= kCpuBmi2;
        if ((ebx & (1u << 16)) && avx && zmm_saved) features |= kCpuAvx512;
    }
    return features;
}
#elif KALVEX_AARCH64_LINUX
std::uint32_t DetectFeatures() {
    const unsigned long hwcap = getauxval(AT_HWCAP);
    std::uint32_t features = 0;
    if (hwcap & HWCAP_ASIMD) features |= kCpuNeon;
    if (hwcap & HWCAP_AES) features |= kCpuArmAes;
    return features;
}
#else
std::uint32_t DetectFeatures() { return 0; }
#endif

struct FeatureName {
    const char* name;
    std::uint32_t bits;
};

constexpr FeatureName kFeatureNames[] = {
    {"sse2", kCpuSse2}, {"ssse3", kCpuSsse3}, {"aesni", kCpuAesNi},
    {"avx2", kCpuAvx2}, {"bmi2", kCpuBmi2},   {"avx512f", kCpuAvx512},
    {"neon", kCpuNeon}, {"asimd", kCpuNeon},  {"aes", kCpuArmAes},
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The bits of the one name in [begin, end), 0 if it names nothing.
std::uint32_t FeatureBits(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    for (const FeatureName& f : kFeatureNames) {
        const char* n = f.name;
        const char* p = begin;
        while (p < end && *n != '\0' && Lower(*p) == *n) {
            ++p;
            ++n;
        }
        if (p == end && *n == '\0') return f.bits;
    }
    return 0;
}

}  // namespace

std::uint32_t FeaturesNamedIn(const char* names) noexcept {
    std::uint32_t bits = 0;
    if (names == nullptr) return 0;
    const char* begin = names;
    for (const char* p = names;; ++p) {
        if (*p == ',' || *p == '\0') {
            bits |= FeatureBits(begin, p);
            if (*p == '\0') break;
            begin = p + 1;
        }
    }
    return bits;
}

namespace {

// Like the hardware query above, made once, when the feature word is first
// needed.
std::uint32_t ClearedFeatures() { return FeaturesNamedIn(std::getenv("KALVEX_CLEAR_CPU")); }

}  // namespace

namespace detail {

std::atomic<std::uint32_t> cached_features{0};

std::uint32_t DetectAndCacheFeatures() noexcept {
    const std::uint32_t features = (DetectFeatures() & ~ClearedFeatures()) | kFeaturesComputed;
    cached_features.store(features, std::memory_order_relaxed);
    return features;
}

}  // namespace detail

}  // namespace kalvex::common
