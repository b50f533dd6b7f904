// SPDX-License-Identifier: MIT
// The one parametrised backend test: a fixture over a family's backend list
// (each entry forced in turn, those this machine cannot run skipped), and the
// check that the family's choice is the list's first supported entry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/backend_list.hpp"

namespace kalvex::test {

template <typename Entry>
class EachBackend : public ::testing::TestWithParam<const Entry*> {
  protected:
    void SetUp() override {
        if (!backend().supported()) GTEST_SKIP() << backend().name << " cannot run here";
    }
    const Entry& backend() const { return *this->GetParam(); }
};

template <typename List>
auto EntriesOf(const List& list) {
    using Entry = std::remove_cvref_t<decltype(*std::begin(list))>;
    std::vector<const Entry*> entries;
    for (const Entry& entry : list) entries.push_back(&entry);
    return entries;
}

// The instance is named after the backend ("avx2-bitsliced" as avx2_bitsliced:
// GoogleTest takes letters, digits and underscores only).
struct BackendName {
    template <typename Entry>
    std::string operator()(const ::testing::TestParamInfo<const Entry*>& info) const {
        std::string name = info.param->name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    }
};

// Every entry of `list` (e.g. des::kBlockBackendList) as an instance of Fixture.
#define KALVEX_EACH_BACKEND(Fixture, list)                                                        \
    INSTANTIATE_TEST_SUITE_P(List, Fixture, ::testing::ValuesIn(::kalvex::test::EntriesOf(list)), \
                             ::kalvex::test::BackendName())

// A backend routine on fixed-size arrays, code(block, key), as the
// known-answer checks call it: byte vectors in and out, the key cut to the
// KeySize bytes the routine reads.
template <std::size_t BlockSize, std::size_t KeySize, typename Code>
auto OnVectors(Code code) {
    return [code](std::vector<std::uint8_t> block, const std::vector<std::uint8_t>& key) {
        std::array<std::uint8_t, BlockSize> b;
        std::array<std::uint8_t, KeySize> k;
        std::copy_n(block.begin(), BlockSize, b.begin());
        std::copy_n(key.begin(), KeySize, k.begin());
        code(b, k);
        return std::vector<std::uint8_t>(b.begin(), b.end());
    };
}

// The chosen entry of kList is the first that can run, and the list ends
// with the fallback, which can always run.
template <const auto& kList>
void ExpectChoiceIsFirstSupported() {
    const auto& chosen = common::FirstSupported<kList>();
    ASSERT_FALSE(kList.empty());
    EXPECT_TRUE(kList.back().supported()) << kList.back().name;
    const void* first = nullptr;
    for (const auto& entry : kList) {
        if (first == nullptr && entry.supported()) first = &entry;
    }
    EXPECT_EQ(static_cast<const void*>(&chosen), first) << "chosen " << chosen.name;
}

}  // namespace kalvex::test
