// SPDX-License-Identifier: MIT
// harness.hpp - shared pieces of the conformance tests: the argument shapes
// they draw at random (the generator, hex and guarded buffers are the shared
// ones of tests/support).
#ifndef KALVEX_TESTS_CONFORMANCE_HARNESS_HPP
#define KALVEX_TESTS_CONFORMANCE_HARNESS_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "support/hex.hpp"
#include "support/random.hpp"

namespace kalvex::conformance {

using test::Guarded;
using test::Random;
using test::ToHex;

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Random cases per export in the randomised comparisons.
constexpr int kCases = 3000;

// Names the instances of a parameterised test after the export they cover.
struct NameOf {
    template <typename P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

// The highest index passed with an in-place array never matters.
inline int32_t InPlaceHigh(Random& rng, std::size_t true_size) {
    switch (rng.Between(0, 5)) {
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return static_cast<int32_t>(true_size) - 1;
        case 3:
            return kMinInt;
        case 4:
            return kMaxInt;
        default:
            return static_cast<int32_t>(rng.Word());
    }
}

// A value array and the highest index passed with it. Mostly long enough and
// often longer than needed; sometimes with a huge highest index over a buffer
// that holds only what the cipher reads; sometimes short (the missing elements
// read as zeros), or with a negative highest index (all zeros).
template <typename T>
struct ValueArg {
    Guarded<T> buf;
    int32_t high;
};

template <typename T>
ValueArg<T> DrawValueArg(Random& rng, std::size_t needed) {
    int kind = static_cast<int>(rng.Between(0, 9));
    if (needed == 0 && kind >= 7) kind = 0;
    std::size_t n;
    int32_t high;
    if (kind <= 5) {
        n = needed + rng.Size(0, 24);
        high = static_cast<int32_t>(n) - 1;
    } else if (kind == 6) {
        n = needed + rng.Size(0, 8);
        high = rng.Pick<int32_t>({kMaxInt, 0x40000000, static_cast<int32_t>(n) + rng.Int(0, 1000)});
    } else if (kind <= 8) {
        n = rng.Size(0, needed - 1);
        high = static_cast<int32_t>(n) - 1;
    } else {
        n = rng.Size(0, needed + 4);
        high = rng.Pick<int32_t>({-1, kMinInt, -rng.Int(1, 1000)});
    }
    return {Guarded<T>(n, rng), high};
}

// Len values every array driver and CodeRC4 are checked with, whatever the
// random cases draw.
inline const std::vector<int32_t>& EdgeLengths() {
    static const std::vector<int32_t> lens = {0, -1, -7, -8, -9, -1000, kMinInt, 1,  2,  3,
                                              4, 5,  6,  7,  8,  9,     15,      16, 17, 24};
    return lens;
}

}  // namespace kalvex::conformance

#endif
