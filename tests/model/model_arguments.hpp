// SPDX-License-Identifier: MIT
// model_arguments.hpp - how the model takes its open-array arguments: a
// private copy of a value array, and the whole blocks of an in-place array.
#ifndef KALVEX_TESTS_MODEL_ARGUMENTS_HPP
#define KALVEX_TESTS_MODEL_ARGUMENTS_HPP

#include <cstddef>
#include <cstdint>

namespace kalvex::model::detail {

// Copies the first `needed` elements of an open array with highest index
// `high` into `out`: the caller's elements as far as they go (none when high
// is negative), zeros after them. Never reads beyond the caller's high.
template <typename T>
void CopyValueArray(T* out, std::size_t needed, const T* in, int32_t high) {
    std::size_t have = high < 0 ? 0 : static_cast<std::size_t>(high) + 1;
    for (std::size_t i = 0; i < needed; ++i) out[i] = i < have ? in[i] : T{0};
}

// ECB: runs `code` on each of the len / 8 whole 8-byte blocks of `data` (the
// quotient truncated toward zero, so none for len < 8), first to last, each
// through a copy of its own as if it were a separate one-block call. Bytes
// after the last whole block are never touched.
template <typename Code>
void EachWholeBlock(uint8_t* data, int32_t len, Code code) {
    int32_t blocks = len / 8;
    for (int32_t b = 0; b < blocks; ++b) {
        uint8_t buffer[8];
        for (int i = 0; i < 8; ++i) buffer[i] = data[8 * b + i];
        code(buffer);
        for (int i = 0; i < 8; ++i) data[8 * b + i] = buffer[i];
    }
}

}  // namespace kalvex::model::detail

#endif
