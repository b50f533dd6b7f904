// harness.hpp - shared pieces of the conformance tests: a seeded generator,
// buffers with guard zones, and the argument shapes the tests draw at random.
#ifndef KALVEX_TESTS_CONFORMANCE_HARNESS_HPP
#define KALVEX_TESTS_CONFORMANCE_HARNESS_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace kalvex::conformance {

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Random cases per export in the randomised comparisons.
constexpr int kCases = 3000;

// SplitMix64: tiny, and gives the same sequence on every platform and
// standard library (std::uniform_int_distribution does not).
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Word() { return static_cast<uint32_t>(Next() >> 32); }
    // Uniform in [lo, hi], both inclusive.
    int64_t Between(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    int32_t Int(int32_t lo, int32_t hi) { return static_cast<int32_t>(Between(lo, hi)); }
    std::size_t Size(std::size_t lo, std::size_t hi) {
        return static_cast<std::size_t>(
            Between(static_cast<int64_t>(lo), static_cast<int64_t>(hi)));
    }
    bool Percent(int p) { return Between(0, 99) < p; }
    template <typename T>
    T Pick(std::initializer_list<T> choices) {
        return choices.begin()[Between(0, static_cast<int64_t>(choices.size()) - 1)];
    }
    template <typename T>
    void Fill(T* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<T>(Next());
    }
    std::vector<uint8_t> Bytes(std::size_t n) {
        std::vector<uint8_t> v(n);
        Fill(v.data(), n);
        return v;
    }

  private:
    uint64_t state_;
};

template <typename T>
std::string Hex(const std::vector<T>& v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (T x : v) {
        for (int shift = static_cast<int>(sizeof(T)) * 8 - 4; shift >= 0; shift -= 4)
            s += digits[(static_cast<unsigned>(x) >> shift) & 0xF];
        s += ' ';
    }
    return s;
}

// A buffer of n elements between two guard zones of random content: a write
// beyond the buffer shows in the guards, and a read beyond it meets random
// values where the zero padding of a short value array is expected.
template <typename T>
class Guarded {
  public:
    static constexpr std::size_t kGuard = 32;

    Guarded(std::size_t n, Random& rng) : n_(n), mem_(n + 2 * kGuard) {
        rng.Fill(mem_.data(), mem_.size());
        initial_ = mem_;
    }
    Guarded(const std::vector<T>& contents, Random& rng) : Guarded(contents.size(), rng) {
        for (std::size_t i = 0; i < n_; ++i) data()[i] = contents[i];
    }

    T* data() { return mem_.data() + kGuard; }
    const T* data() const { return mem_.data() + kGuard; }
    std::size_t size() const { return n_; }
    std::vector<T> Contents() const { return std::vector<T>(data(), data() + n_); }

    ::testing::AssertionResult GuardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (mem_[i] != initial_[i])
                return ::testing::AssertionFailure()
                       << "written " << (kGuard - i) << " elements before the buffer";
            std::size_t after = kGuard + n_ + i;
            if (mem_[after] != initial_[after])
                return ::testing::AssertionFailure()
                       << "written at element " << (n_ + i) << " of a buffer of " << n_;
        }
        return ::testing::AssertionSuccess();
    }

    // The buffer holds `expected` and nothing around it was written.
    ::testing::AssertionResult Holds(const std::vector<T>& expected) const {
        std::vector<T> actual = Contents();
        if (actual != expected)
            return ::testing::AssertionFailure()
                   << "holds    " << Hex(actual) << "\nexpected " << Hex(expected);
        return GuardsIntact();
    }

  private:
    std::size_t n_;
    std::vector<T> mem_;
    std::vector<T> initial_;
};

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
