// SPDX-License-Identifier: MIT
// The CPU-feature mask (KALVEX_CLEAR_CPU): how its names are read, that the
// features it names are gone from the cached word, and that the backend
// choice then falls to the next backend in each list. CTest runs this binary
// once without the variable and once per mask.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aes/aes_backends.hpp"
#include "common/cpu_features.hpp"
#include "des/des_backends.hpp"
#include "each_backend.hpp"
#include "idea/idea_backends.hpp"
#include "rc4/rc4_backends.hpp"

namespace {

using namespace kalvex::common;

TEST(CpuMask, NamesAreReadAsACommaSeparatedList) {
    struct Case {
        const char* names;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"aesni", kCpuAesNi},
        {"aesni,ssse3", kCpuAesNi | kCpuSsse3},
        {" AESNI , Ssse3 ", kCpuAesNi | kCpuSsse3},  // spaces and case do not matter
        {"sse2,avx2,vaes", kCpuSse2 | kCpuAvx2 | kCpuVaes},
        {"bmi2,avx2", kCpuAvx2},  // no backend needs BMI2: not a feature
        {"avx512f", kCpuAvx512},
        {"neon", kCpuNeon},
        {"asimd,aes", kCpuNeon | kCpuArmAes},
        {"avx512,aesni", kCpuAesNi},  // unknown names are ignored (the name is avx512f)
        {"aesn,aesnii,,", 0},         // no prefixes, no extensions, empty items
        {",,,", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FeaturesNamedIn(c.names), c.bits) << (c.names ? c.names : "(null)");
    }
}

TEST(CpuMask, ClearedFeaturesAreAbsent) {
    const std::uint32_t cleared = FeaturesNamedIn(std::getenv("KALVEX_CLEAR_CPU"));
    EXPECT_EQ(CpuFeatures() & cleared, 0u);
}

// The exports take the first backend of each list that can run; every one
// before it is unsupported (with the mask, the cleared ones).
TEST(CpuMask, EachChoiceIsTheFirstSupported) {
    using kalvex::test::ExpectChoiceIsFirstSupported;
    ExpectChoiceIsFirstSupported<kalvex::aes::kBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::aes::kArrayBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::des::kBlockBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::des::kArrayBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::idea::kBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::rc4::kBackendList>();
}

// The masks CTest and the stages run the exports under (this build's, from
// common/instruction_sets.txt) make each list entry this CPU can run the
// chosen one under at least one of them: no backend is left to the forced
// backend tests alone because of the order in which the masks clear.
std::vector<std::uint32_t> BuildMasks() {
    std::vector<std::uint32_t> masks = {0};
    std::istringstream in(KALVEX_TEST_CPU_MASKS);
    for (std::string mask; std::getline(in, mask, '|');)
        masks.push_back(FeaturesNamedIn(mask.c_str()));
    return masks;
}

void ClearOnTopOfTheEnvironment(std::uint32_t cleared) {
    detail::cached_features.store(0, std::memory_order_relaxed);
    const std::uint32_t features = CpuFeatures() & ~cleared;
    detail::cached_features.store(features | detail::kFeaturesComputed, std::memory_order_relaxed);
}

template <const auto& kList>
void ExpectEveryEntryChosenUnderSomeMask(const char* list) {
    ClearOnTopOfTheEnvironment(0);
    std::set<std::string> runnable, chosen;
    for (const auto& entry : kList) {
        if (entry.supported()) runnable.insert(entry.name);
    }
    for (std::uint32_t mask : BuildMasks()) {
        ClearOnTopOfTheEnvironment(mask);
        chosen.insert(kalvex::common::FirstSupported<kList>().name);
    }
    ClearOnTopOfTheEnvironment(0);
    for (const std::string& name : runnable) {
        EXPECT_EQ(chosen.count(name), 1u) << list << " " << name << " is chosen under no mask";
    }
}

TEST(CpuMask, TheMasksReachEveryBackend) {
    ExpectEveryEntryChosenUnderSomeMask<kalvex::aes::kBackendList>("aes");
    ExpectEveryEntryChosenUnderSomeMask<kalvex::aes::kArrayBackendList>("aes arrays");
    ExpectEveryEntryChosenUnderSomeMask<kalvex::des::kBlockBackendList>("des blocks");
    ExpectEveryEntryChosenUnderSomeMask<kalvex::des::kArrayBackendList>("des arrays");
    ExpectEveryEntryChosenUnderSomeMask<kalvex::idea::kBackendList>("idea");
    ExpectEveryEntryChosenUnderSomeMask<kalvex::rc4::kBackendList>("rc4");
}

// With AES-NI (or the ARMv8 AES instructions) cleared, no backend that needs
// them is chosen.
TEST(CpuMask, AesChoiceHonoursTheMask) {
    const auto& chosen = kalvex::common::FirstSupported<kalvex::aes::kBackendList>();
    const std::string mask = std::getenv("KALVEX_CLEAR_CPU") ? std::getenv("KALVEX_CLEAR_CPU") : "";
    if (FeaturesNamedIn(mask.c_str()) & kCpuAesNi) {
        // Neither AES-NI backend (x86ni, x86ni-avx).
        EXPECT_NE(std::string(chosen.name).rfind("x86ni", 0), 0u) << chosen.name;
    }
    if (FeaturesNamedIn(mask.c_str()) & kCpuArmAes) {
        EXPECT_STRNE(chosen.name, "armv8");
    }
}

}  // namespace
