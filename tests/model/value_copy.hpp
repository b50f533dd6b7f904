// value_copy.hpp - the private copy of a value open array.
#ifndef KALVEX_TESTS_MODEL_VALUE_COPY_HPP
#define KALVEX_TESTS_MODEL_VALUE_COPY_HPP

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

}  // namespace kalvex::model::detail

#endif
