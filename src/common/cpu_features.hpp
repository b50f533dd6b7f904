// SPDX-License-Identifier: MIT
// CPU feature detection for choosing a backend at run time.
//
// The features are read once on first use (CPUID and XGETBV on x86, the
// auxiliary vector's hardware capabilities on aarch64 Linux) and cached in
// one atomic word. At that moment the environment variable KALVEX_CLEAR_CPU
// may take features away: a comma-separated list of the names below (sse2,
// ssse3, aesni, avx2, bmi2, avx512f; neon or asimd, aes), so that a user can run what
// an older CPU runs and the tests can drive every path. Unknown names are
// ignored; a feature can only be cleared, never claimed. Computing the word
// is idempotent, so racing first calls all store the same value; no lock is
// taken and nothing runs at load time.
#pragma once

#include <atomic>
#include <cstdint>

namespace kalvex::common {

enum CpuFeature : std::uint32_t {
    kCpuSse2 = 1u << 0,
    kCpuSsse3 = 1u << 1,
    kCpuAesNi = 1u << 2,
    kCpuAvx2 = 1u << 3,  // with the OS saving the YMM state
    kCpuBmi2 = 1u << 4,
    kCpuNeon = 1u << 5,    // aarch64 Advanced SIMD
    kCpuArmAes = 1u << 6,  // aarch64 AES instructions
    kCpuAvx512 = 1u << 7,  // AVX-512F, with the OS saving the ZMM state
};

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
