// SPDX-License-Identifier: MIT
// Buffers that show a stray access: each one sits in its own mapping with an
// inaccessible (PROT_NONE) page on either side and touches one of them, so
// that reading or writing one element too far on that side faults at once.
// The rest of the accessible pages is filled (random elements next to the
// buffer, a fixed byte further out) and must come out unchanged: a write
// beyond the buffer on the open side shows there, and a read there meets
// random values where, say, the zero padding of a short key is expected.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "support/hex.hpp"
#include "support/random.hpp"

namespace kalvex::test {

// Which end of the buffer touches an inaccessible page.
enum class Placement { kAfterGuard, kBeforeGuard };

template <typename T>
class Guarded {
  public:
    // Elements of random content on each side of the buffer (where the open
    // side has room for them); the rest of the pages hold kFiller.
    static constexpr std::size_t kFringe = 32;
    static constexpr unsigned char kFiller = 0xA5;

    Guarded(std::size_t n, Random& rng, Placement placement) : n_(n) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        open_ = (n * sizeof(T) + page_ - 1) / page_ * page_ + page_;
        mapped_ = open_ + 2 * page_;
        void* map =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<unsigned char*>(map);
        if (mprotect(base_, page_, PROT_NONE) != 0 ||
            mprotect(base_ + page_ + open_, page_, PROT_NONE) != 0) {
            munmap(base_, mapped_);
            throw std::bad_alloc();
        }
        unsigned char* open = base_ + page_;
        std::memset(open, kFiller, open_);
        data_ = reinterpret_cast<T*>(
            placement == Placement::kAfterGuard ? open : open + open_ - n * sizeof(T));
        T* const first = reinterpret_cast<T*>(open);
        T* const end = reinterpret_cast<T*>(open + open_);
        T* const from =
            data_ - std::min<std::size_t>(kFringe, static_cast<std::size_t>(data_ - first));
        T* const to =
            data_ + n + std::min<std::size_t>(kFringe, static_cast<std::size_t>(end - (data_ + n)));
        rng.Fill(from, static_cast<std::size_t>(to - from));
        initial_.assign(open, open + open_);
    }
    // The placement drawn from rng, so that a suite meets both kinds.
    Guarded(std::size_t n, Random& rng) : Guarded(n, rng, DrawPlacement(rng)) {}
    template <typename... Placed>
    Guarded(std::span<const T> contents, Random& rng, Placed... placement)
        : Guarded(contents.size(), rng, placement...) {
        std::copy(contents.begin(), contents.end(), data_);
    }
    template <typename... Placed>
    Guarded(const std::vector<T>& contents, Random& rng, Placed... placement)
        : Guarded(std::span<const T>(contents), rng, placement...) {}

    Guarded(Guarded&& other) noexcept
        : n_(other.n_),
          page_(other.page_),
          open_(other.open_),
          mapped_(other.mapped_),
          base_(std::exchange(other.base_, nullptr)),
          data_(other.data_),
          initial_(std::move(other.initial_)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    Guarded& operator=(Guarded&&) = delete;
    ~Guarded() {
        if (base_ != nullptr) munmap(base_, mapped_);
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return n_; }
    std::vector<T> Contents() const { return std::vector<T>(data_, data_ + n_); }

    // Nothing outside the buffer was written.
    ::testing::AssertionResult GuardsIntact() const {
        const unsigned char* open = base_ + page_;
        const auto* data = reinterpret_cast<const unsigned char*>(data_);
        for (std::size_t i = 0; i < open_; ++i) {
            const unsigned char* p = open + i;
            if ((p < data || p >= data + n_ * sizeof(T)) && *p != initial_[i]) {
                const auto offset = (p - data) / static_cast<std::ptrdiff_t>(sizeof(T));
                return ::testing::AssertionFailure()
                       << "written at element " << offset << " of a buffer of " << n_;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The buffer holds `expected` and nothing around it was written.
    ::testing::AssertionResult Holds(const std::vector<T>& expected) const {
        const std::vector<T> actual = Contents();
        if (actual != expected)
            return ::testing::AssertionFailure()
                   << "holds    " << ToHex(actual) << "\nexpected " << ToHex(expected);
        return GuardsIntact();
    }

  private:
    static Placement DrawPlacement(Random& rng) {
        return rng.Between(0, 1) == 0 ? Placement::kAfterGuard : Placement::kBeforeGuard;
    }

    std::size_t n_, page_ = 0, open_ = 0, mapped_ = 0;
    unsigned char* base_ = nullptr;
    T* data_ = nullptr;
    std::vector<unsigned char> initial_;
};

}  // namespace kalvex::test
