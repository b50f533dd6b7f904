// SPDX-License-Identifier: MIT
// The unrolled RC4 backend: the core of rc4_unrolled_core.hpp, baseline
// instruction set.
#include "rc4/rc4_backends.hpp"
#include "rc4/rc4_unrolled_core.hpp"

namespace kalvex::rc4 {

void unrolled::MakeKey(State state, std::span<const std::uint8_t> key) {
    MakeKeyWithWords(state, key);
}

// On x86-64 coding leaves nothing on the stack; the 32-bit build spills
// permutation entries (CodeRC4 of 4096 bytes: 1216 bytes deep in the 32-bit
// DLL).
constexpr std::size_t kStackBurn = common::BurnDepthOn32BitX86(1216);

void unrolled::Code(std::span<std::uint8_t> data, State state, Position& position) {
    CodeWithWordState<kStackBurn>(data, state, position);
}

}  // namespace kalvex::rc4
