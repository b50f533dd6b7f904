// SPDX-License-Identifier: MIT
// The decoding of the CPU's feature words (CPUID and XCR0 on x86, AT_HWCAP
// on aarch64 Linux) into feature bits, fed synthetic words: for every
// feature the library reads, the bits written below from the processor
// manuals and the Linux ABI give it, and each of them is needed. A feature
// read from a neighbouring bit (SSSE3 from the SSE3 bit) would be chosen on
// a CPU that lacks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/cpu_features.hpp"

#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#endif

namespace {

using namespace kalvex::common;

enum Reg : unsigned { kEax = 0, kEbx = 1, kEcx = 2, kEdx = 3 };

struct CpuidBit {
    std::uint32_t leaf, subleaf;
    Reg reg;
    unsigned bit;
};

constexpr CpuidBit kOsxsave{1, 0, kEcx, 27};
constexpr CpuidBit kAvx{1, 0, kEcx, 28};

struct X86Feature {
    const char* name;
    std::uint32_t feature;
    std::vector<CpuidBit> cpuid;
    std::uint64_t xcr0;  // XMM, YMM (bits 1, 2); opmask, ZMM0-15 upper, ZMM16-31 (5, 6, 7)
};

const std::vector<X86Feature>& X86Table() {
    static const std::vector<X86Feature> table = {
        {"sse2", kCpuSse2, {{1, 0, kEdx, 26}}, 0},
        {"ssse3", kCpuSsse3, {{1, 0, kEcx, 9}}, 0},
        {"aesni", kCpuAesNi, {{1, 0, kEcx, 25}}, 0},
        {"avx2", kCpuAvx2, {kOsxsave, kAvx, {7, 0, kEbx, 5}}, 0x6},
        {"avx512f", kCpuAvx512, {kOsxsave, kAvx, {7, 0, kEbx, 16}, {7, 0, kEbx, 31}}, 0xE6},
        {"vaes", kCpuVaes, {kOsxsave, kAvx, {7, 0, kEcx, 9}}, 0x6},
    };
    return table;
}

struct HwcapFeature {
    const char* name;
    std::uint32_t feature;
    unsigned bit;
};

// HWCAP_ASIMD and HWCAP_AES of the aarch64 Linux ABI.
constexpr HwcapFeature kHwcapTable[] = {
    {"asimd", kCpuNeon, 1},
    {"aes", kCpuArmAes, 3},
};
#if defined(__aarch64__) && defined(__linux__)
static_assert(HWCAP_ASIMD == 1ul << 1 && HWCAP_AES == 1ul << 3);
#endif

// A synthetic CPU: its CPUID words, the highest leaf it reports, its XCR0.
// Like a real one it answers a leaf above its highest with other data (here
// the words set for that leaf all the same), which must count for nothing.
struct SyntheticCpu {
    std::uint32_t max_leaf = 7;
    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegisters> words;
    std::uint64_t xcr0 = 0;
    bool xcr0_read = false;

    void Set(const CpuidBit& b, bool on) {
        std::uint32_t& word = words[{b.leaf, b.subleaf}].reg[b.reg];
        word = on ? (word | (1u << b.bit)) : (word & ~(1u << b.bit));
    }
    void Fill(std::uint32_t value) {
        for (std::uint32_t leaf : {1u, 7u}) {
            for (std::uint32_t& r : words[{leaf, 0}].reg) r = value;
        }
    }
};

SyntheticCpu* current = nullptr;

CpuidRegisters SyntheticCpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    if (leaf == 0) return CpuidRegisters{{current->max_leaf, 0, 0, 0}};
    const auto found = current->words.find({leaf, subleaf});
    return found == current->words.end() ? CpuidRegisters{} : found->second;
}

std::uint64_t SyntheticXcr0() {
    current->xcr0_read = true;
    return current->xcr0;
}

std::uint32_t Decode(SyntheticCpu& cpu) {
    current = &cpu;
    const std::uint32_t features = X86Features(X86Queries{SyntheticCpuid, SyntheticXcr0});
    current = nullptr;
    return features;
}

SyntheticCpu WithOnly(const X86Feature& f) {
    SyntheticCpu cpu;
    for (const CpuidBit& b : f.cpuid) cpu.Set(b, true);
    cpu.xcr0 = f.xcr0;
    return cpu;
}

TEST(CpuDetection, ItsOwnBitsGiveEachX86FeatureAndNoOther) {
    for (const X86Feature& f : X86Table()) {
        SyntheticCpu cpu = WithOnly(f);
        EXPECT_EQ(Decode(cpu), f.feature) << f.name;
    }
}

// Each bit taken away, from a CPU with only the feature's bits and from one
// with every other bit of every word set.
TEST(CpuDetection, EachOfItsBitsIsNeeded) {
    for (const X86Feature& f : X86Table()) {
        for (const CpuidBit& b : f.cpuid) {
            const std::string where = std::string(f.name) + " without CPUID " +
                                      std::to_string(b.leaf) + "." + std::to_string(b.subleaf) +
                                      " register " + std::to_string(b.reg) + " bit " +
                                      std::to_string(b.bit);
            SyntheticCpu only = WithOnly(f);
            only.Set(b, false);
            EXPECT_EQ(Decode(only) & f.feature, 0u) << where;
            SyntheticCpu all;
            all.Fill(~0u);
            all.xcr0 = ~std::uint64_t{0};
            all.Set(b, false);
            EXPECT_EQ(Decode(all) & f.feature, 0u) << where << ", all else set";
        }
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (((f.xcr0 >> bit) & 1) == 0) continue;
            SyntheticCpu cpu = WithOnly(f);
            cpu.xcr0 &= ~(std::uint64_t{1} << bit);
            EXPECT_EQ(Decode(cpu) & f.feature, 0u) << f.name << " without XCR0 bit " << bit;
        }
    }
}

TEST(CpuDetection, EveryX86FeatureTogether) {
    SyntheticCpu cpu;
    std::uint32_t expected = 0;
    for (const X86Feature& f : X86Table()) {
        for (const CpuidBit& b : f.cpuid) cpu.Set(b, true);
        cpu.xcr0 |= f.xcr0;
        expected |= f.feature;
    }
    EXPECT_EQ(Decode(cpu), expected);
}

// Leaf 7 (AVX2, AVX-512F, VAES) only where leaf 0 reports it; no CPUID at
// all (leaf 0 reporting 0, as the library's reader does without one) gives
// nothing.
TEST(CpuDetection, LeavesAboveTheHighestCountForNothing) {
    SyntheticCpu cpu;
    cpu.Fill(~0u);
    cpu.xcr0 = ~std::uint64_t{0};
    cpu.max_leaf = 6;
    EXPECT_EQ(Decode(cpu), kCpuSse2 | kCpuSsse3 | kCpuAesNi);
    cpu.max_leaf = 0;
    cpu.xcr0_read = false;
    EXPECT_EQ(Decode(cpu), 0u);
    EXPECT_FALSE(cpu.xcr0_read);
}

// XGETBV faults where the OS has not enabled it (OSXSAVE clear): XCR0 is
// then never read, and nothing that needs a saved register state is reported.
TEST(CpuDetection, Xcr0IsReadOnlyWithOsxsave) {
    SyntheticCpu cpu;
    cpu.Fill(~0u);
    cpu.Set(kOsxsave, false);
    cpu.xcr0 = ~std::uint64_t{0};
    EXPECT_EQ(Decode(cpu), kCpuSse2 | kCpuSsse3 | kCpuAesNi);
    EXPECT_FALSE(cpu.xcr0_read);
    cpu.Set(kOsxsave, true);
    Decode(cpu);
    EXPECT_TRUE(cpu.xcr0_read);
}

TEST(CpuDetection, HwcapBits) {
    std::uint32_t all = 0;
    for (const HwcapFeature& f : kHwcapTable) {
        EXPECT_EQ(HwcapFeatures(1ul << f.bit), f.feature) << f.name;
        EXPECT_EQ(HwcapFeatures(~(1ul << f.bit)) & f.feature, 0u) << f.name << " cleared";
        all |= f.feature;
    }
    EXPECT_EQ(HwcapFeatures(~0ul), all);
    EXPECT_EQ(HwcapFeatures(0), 0u);
}

// Every feature KALVEX_CLEAR_CPU can name has its bits in a table above, so
// a feature added to common/instruction_sets.txt needs a test of its own.
TEST(CpuDetection, EveryNamedFeatureIsInATable) {
    struct Named {
        const char* name;
        std::uint32_t bits;
    };
    const Named named[] = {KALVEX_CPU_FEATURE_NAMES};
    std::uint32_t tested = 0;
    for (const X86Feature& f : X86Table()) tested |= f.feature;
    for (const HwcapFeature& f : kHwcapTable) tested |= f.feature;
    for (const Named& n : named) {
        EXPECT_NE(n.bits & tested, 0u) << n.name << " has no detection test";
        EXPECT_EQ(FeaturesNamedIn(n.name), n.bits) << n.name;
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__linux__)
// On this machine: the features detected, less those cleared, are those
// the kernel reports in /proc/cpuinfo (which it shows only where it saves
// their register state).
TEST(CpuDetection, ThisCpuAgreesWithTheKernel) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) flags.insert(w);
        break;
    }
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
    const char* mask = std::getenv("KALVEX_CLEAR_CPU");
    const std::uint32_t cleared = FeaturesNamedIn(mask);
    const std::pair<const char*, std::uint32_t> kernel_names[] = {
        {"sse2", kCpuSse2}, {"ssse3", kCpuSsse3},    {"aes", kCpuAesNi},
        {"avx2", kCpuAvx2}, {"avx512f", kCpuAvx512}, {"vaes", kCpuVaes},
    };
    for (const auto& [name, bit] : kernel_names) {
        const bool expected = flags.count(name) != 0 && (cleared & bit) == 0;
        EXPECT_EQ(CpuHas(bit), expected) << name;
    }
}
#endif

}  // namespace
