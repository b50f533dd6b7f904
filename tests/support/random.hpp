// SPDX-License-Identifier: MIT
// The seeded generator of every randomised test: SplitMix64, which gives the
// same sequence on every platform and standard library (the distributions of
// <random> do not), so a failing case can be replayed from its seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kalvex::test {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t Word() { return static_cast<std::uint32_t>(Next() >> 32); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }
    // Uniform in [0, bound) up to a negligible bias (bound is far below 2^64).
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }
    // Uniform in [lo, hi], both inclusive.
    std::int64_t Between(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    std::int32_t Int(std::int32_t lo, std::int32_t hi) {
        return static_cast<std::int32_t>(Between(lo, hi));
    }
    std::size_t Size(std::size_t lo, std::size_t hi) {
        return static_cast<std::size_t>(
            Between(static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)));
    }
    bool Percent(int p) { return Between(0, 99) < p; }
    template <typename T>
    T Pick(std::initializer_list<T> choices) {
        return choices.begin()[Between(0, static_cast<std::int64_t>(choices.size()) - 1)];
    }
    template <typename T>
    void Fill(T* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<T>(Next());
    }
    template <typename T, std::size_t N>
    void Fill(std::span<T, N> out) {
        Fill(out.data(), out.size());
    }
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        std::vector<std::uint8_t> v(n);
        Fill(v.data(), n);
        return v;
    }
    // A std::array (or any fixed-size container) of random elements.
    template <typename Array>
    Array Filled() {
        Array a;
        Fill(a.data(), a.size());
        return a;
    }

  private:
    std::uint64_t state_;
};

}  // namespace kalvex::test
