// SPDX-License-Identifier: MIT
// The CPU-feature mask (KALVEX_CLEAR_CPU): how its names are read, that the
// features it names are gone from the cached word, and that the backend
// choice then falls to the next backend in each list. CTest runs this binary
// once without the variable and once per mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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
    ExpectChoiceIsFirstSupported<kalvex::des::kBlockBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::des::kArrayBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::idea::kBackendList>();
    ExpectChoiceIsFirstSupported<kalvex::rc4::kBackendList>();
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
