// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: reading a case out of the fuzzer's bytes,
// buffers of exactly the size a call may touch, and the failure report.
//
// Every buffer handed to the library is a heap block of exactly the bytes the
// call may read or write, so AddressSanitizer's redzones on both sides turn
// any access outside them into a report. A value array (Key, the SubKeys read
// by IdeaBlock) gets exactly min(high + 1, used) elements - none for a
// negative highest index - whatever its highest index claims.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kalvex::fuzz {

// Reads the case front to back; past the end every read yields 0, so every
// input, the empty one included, is a valid case.
class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint32_t Word() {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word = (word << 8) | Byte();
        return word;
    }

    template <typename T>
    void Fill(std::vector<T>& out) {
        for (T& element : out) {
            element = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                element = static_cast<T>((element << 8) | Byte());
        }
    }

    // A highest index for a value array of which the cipher uses `used`
    // elements: empty, short, exact, longer, and the extremes of int32.
    std::int32_t HighIndex(std::size_t used) {
        const auto exact = static_cast<std::int32_t>(used) - 1;
        switch (Byte() % 8) {
            case 0:
                return -1;
            case 1:
                return INT32_MIN;
            case 2:
                return INT32_MAX;
            case 3:
                return exact;
            case 4:
                return static_cast<std::int32_t>(Byte() % (used + 1)) - 1;  // short
            case 5:
                return exact + 1 + Byte();  // longer
            default:
                return static_cast<std::int32_t>(Word());
        }
    }

    // A byte count for an in-place buffer: every residue mod 8, mostly up to
    // 256 so that cases stay fast, now and then in the top quarter below
    // `limit` for the backends' many-block paths (the buffer is allocated to
    // match); and
    // zero and negative values down to INT32_MIN (which must touch nothing).
    std::int32_t Count(std::int32_t limit) {
        switch (Byte() % 8) {
            case 0:
                return 0;
            case 1:
                return -1;
            case 2:
                return INT32_MIN;
            case 3:
                return -static_cast<std::int32_t>(Word() & 0x7FFFFFFF);
            case 4:
                return Byte() % 16;
            case 5:
            case 6:
                return static_cast<std::int32_t>(Word() % 257u);
            default:
                if ((Byte() & 15) != 0) return static_cast<std::int32_t>(Word() % 257u);
                // The top quarter up to `limit`.
                return limit - static_cast<std::int32_t>(Word() %
                                                         static_cast<std::uint32_t>(limit / 4 + 1));
        }
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// How many elements a call may read from a value array with highest index
// `high` when the cipher uses `used` of them.
inline std::size_t Readable(std::int32_t high, std::size_t used) {
    if (high < 0) return 0;
    const std::size_t available = static_cast<std::size_t>(high) + 1;
    return available < used ? available : used;
}

// Stops the run with a message; libFuzzer then saves the case.
[[noreturn]] inline void Fail(const char* call, const char* what) {
    std::fprintf(stderr, "%s: %s\n", call, what);
    std::abort();
}

template <typename T>
void ExpectEqual(const std::vector<T>& actual, const std::vector<T>& expected, const char* call,
                 const char* what) {
    if (actual != expected) Fail(call, what);
}

template <typename T>
void ExpectEqual(const T* actual, const T* expected, std::size_t count, const char* call,
                 const char* what) {
    if (count != 0 && std::memcmp(actual, expected, count * sizeof(T)) != 0) Fail(call, what);
}

}  // namespace kalvex::fuzz
