// SPDX-License-Identifier: MIT
#include "common/cpu_features.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <iterator>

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

struct CpuidWord {
    std::uint32_t leaf, subleaf;
    unsigned reg;  // 0 to 3: EAX to EDX
};
constexpr CpuidWord kCpuidWords[] = {KALVEX_CPUID_WORDS};
constexpr std::size_t kCpuidWordCount = KALVEX_CPUID_WORD_COUNT;
static_assert(std::size(kCpuidWords) == kCpuidWordCount);

struct CpuidRule {
    std::uint32_t feature;
    std::uint32_t need[kCpuidWordCount];  // the bits each word of kCpuidWords must have
    std::uint64_t xcr0;
};
constexpr CpuidRule kCpuidRules[] = {KALVEX_CPUID_RULES};

struct HwcapRule {
    std::uint32_t feature;
    unsigned bit;
};
constexpr HwcapRule kHwcapRules[] = {KALVEX_HWCAP_RULES};

struct FeatureName {
    const char* name;
    std::uint32_t bits;
};
constexpr FeatureName kFeatureNames[] = {KALVEX_CPU_FEATURE_NAMES};

// CPUID leaf 1, ECX bit 27: the OS has enabled XGETBV and XSAVE.
constexpr std::uint32_t kOsxsave = 1u << 27;

}  // namespace

std::uint32_t X86Features(const X86Queries& queries) noexcept {
    const std::uint32_t max_leaf = queries.cpuid(0, 0).reg[0];
    std::uint32_t words[kCpuidWordCount] = {};
    for (std::size_t i = 0; i < kCpuidWordCount; ++i) {
        const CpuidWord& w = kCpuidWords[i];
        if (w.leaf <= max_leaf) words[i] = queries.cpuid(w.leaf, w.subleaf).reg[w.reg];
    }
    const bool osxsave = max_leaf >= 1 && (queries.cpuid(1, 0).reg[2] & kOsxsave) != 0;
    const std::uint64_t xcr0 = osxsave ? queries.xcr0() : 0;
    std::uint32_t features = 0;
    for (const CpuidRule& rule : kCpuidRules) {
        bool present = (xcr0 & rule.xcr0) == rule.xcr0;
        for (std::size_t i = 0; i < kCpuidWordCount; ++i) {
            present = present && (words[i] & rule.need[i]) == rule.need[i];
        }
        if (present) features |= rule.feature;
    }
    return features;
}

std::uint32_t HwcapFeatures(unsigned long hwcap) noexcept {
    std::uint32_t features = 0;
    for (const HwcapRule& rule : kHwcapRules) {
        if ((hwcap >> rule.bit) & 1u) features |= rule.feature;
    }
    return features;
}

namespace {

#if KALVEX_X86
CpuidRegisters Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidRegisters r{};
    if (leaf == 0) {
        // 0 where the CPU has no CPUID instruction (early 32-bit x86).
        r.reg[0] = static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
    } else {
        __cpuid_count(leaf, subleaf, r.reg[0], r.reg[1], r.reg[2], r.reg[3]);
    }
    return r;
}

std::uint64_t ReadXcr0() {
    std::uint32_t eax = 0, edx = 0;
    __asm__ __volatile__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<std::uint64_t>(edx) << 32) | eax;
}

std::uint32_t DetectFeatures() { return X86Features(X86Queries{Cpuid, ReadXcr0}); }
#elif KALVEX_AARCH64_LINUX
std::uint32_t DetectFeatures() { return HwcapFeatures(getauxval(AT_HWCAP)); }
#else
std::uint32_t DetectFeatures() { return 0; }
#endif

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
