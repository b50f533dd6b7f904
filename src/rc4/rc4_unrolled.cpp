// SPDX-License-Identifier: MIT
// The unrolled RC4 backend: the core of rc4_unrolled_core.hpp, baseline
// instruction set.
#include "rc4/rc4_backends.hpp"
#include "rc4/rc4_unrolled_core.hpp"

namespace kalvex::rc4 {

void unrolled::MakeKey(State state, std::span<const std::uint8_t> key) {
    MakeKeyWithWords(state, key);
}

// The spills of permutation entries (where a target has them).
constexpr common::BurnSite kStackBurn = common::burn_sites::kRc4Unrolled;

void unrolled::Code(std::span<std::uint8_t> data, State state, Position& position) {
    CodeWithWordState<kStackBurn>(data, state, position);
}

}  // namespace kalvex::rc4
