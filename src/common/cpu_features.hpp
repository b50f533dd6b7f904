// SPDX-License-Identifier: MIT
// CPU feature detection for choosing a backend at run time.
//
// The features, their names and how each is detected are those of
// common/instruction_sets.txt (through the generated isa_features.hpp). They
// are read once on first use (CPUID and XGETBV on x86, the auxiliary
// vector's hardware capabilities on aarch64 Linux) and cached in one atomic
// word. At that moment the environment variable KALVEX_CLEAR_CPU may take
// features away: a comma-separated list of their names (sse2, ssse3, aesni,
// avx2, avx512f, vaes; neon or asimd, aes), so that a user can run what an
// older CPU runs and the tests can drive every path. Unknown names are
// ignored; a feature can only be cleared, never claimed. Computing the word
// is idempotent, so racing first calls all store the same value; no lock is
// taken and nothing runs at load time.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/isa_features.hpp"

namespace kalvex::common {

enum CpuFeature : std::uint32_t { KALVEX_CPU_FEATURE_ENUM };

// The four registers CPUID answers, EAX to EDX.
struct CpuidRegisters {
    std::uint32_t reg[4];
};

// Where the x86 decoding reads its words: CPUID for a leaf and subleaf, and
// XCR0 (XGETBV 0). The library asks the CPU; the tests give synthetic words.
struct X86Queries {
    CpuidRegisters (*cpuid)(std::uint32_t leaf, std::uint32_t subleaf);
    std::uint64_t (*xcr0)();
};

// The feature bits the answers of `queries` report: each bit whose CPUID
// bits and XCR0 bits are all set. A leaf above the highest that CPUID leaf 0
// reports counts as all zero, and XCR0 is read only where CPUID reports
// OSXSAVE (XGETBV faults otherwise). On every target, for the tests.
std::uint32_t X86Features(const X86Queries& queries) noexcept;

// The feature bits the aarch64 Linux hardware-capability word reports.
std::uint32_t HwcapFeatures(unsigned long hwcap) noexcept;

// The feature bits that KALVEX_CLEAR_CPU's comma-separated `names` clear
// (exposed for the tests; unknown names count for nothing).
std::uint32_t FeaturesNamedIn(const char* names) noexcept;

namespace detail {
// Bit 31 marks the cached word as computed, so 0 features is cacheable too.
inline constexpr std::uint32_t kFeaturesComputed = 1u << 31;
// Hidden on ELF, so the library reaches it without a GOT load.
#if defined(__ELF__)
__attribute__((visibility("hidden")))
#endif
extern std::atomic<std::uint32_t>
    cached_features;
// Detects the features, applies the mask, stores the word and returns it.
std::uint32_t DetectAndCacheFeatures() noexcept;
}  // namespace detail

// The set of CpuFeature bits this CPU and OS support, less those cleared by
// KALVEX_CLEAR_CPU.
// Inline: once cached, a backend choice costs one load and a compare, no call.
inline std::uint32_t CpuFeatures() noexcept {
    std::uint32_t features = detail::cached_features.load(std::memory_order_relaxed);
    if ((features & detail::kFeaturesComputed) == 0) [[unlikely]] {
        features = detail::DetectAndCacheFeatures();
    }
    return features & ~detail::kFeaturesComputed;
}

inline bool CpuHas(std::uint32_t features) noexcept {
    return (CpuFeatures() & features) == features;
}

}  // namespace kalvex::common
