// CPU feature detection for choosing a backend at run time.
//
// The features are read once with CPUID (and XGETBV for the AVX state) on
// first use and cached in one atomic word. Computing it is idempotent, so
// racing first calls all store the same value; no lock is taken and nothing
// runs at load time.
#pragma once

#include <cstdint>

namespace kalvex::common {

enum CpuFeature : std::uint32_t {
    kCpuSse2 = 1u << 0,
    kCpuSsse3 = 1u << 1,
    kCpuSse41 = 1u << 2,
    kCpuAesNi = 1u << 3,
    kCpuPclmul = 1u << 4,
    kCpuAvx = 1u << 5,     // with the OS saving the YMM state
    kCpuAvx2 = 1u << 6,    // with the OS saving the YMM state
    kCpuBmi2 = 1u << 7,
    kCpuAvx512bw = 1u << 8,  // with the OS saving the ZMM state
};

// The set of CpuFeature bits this CPU and OS support (0 on non-x86 targets).
std::uint32_t CpuFeatures() noexcept;

inline bool CpuHas(std::uint32_t features) noexcept {
    return (CpuFeatures() & features) == features;
}

}  // namespace kalvex::common
