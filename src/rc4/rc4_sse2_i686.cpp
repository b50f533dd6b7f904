// SPDX-License-Identifier: MIT
// The unrolled RC4 backend built with SSE2 for 32-bit x86, where the
// baseline has none (chosen at run time): the word copy of the permutation
// is set up, unpacked, packed and wiped 16 bytes at a time instead of 4.
#include "rc4/rc4_backends.hpp"
#include "rc4/rc4_unrolled_core.hpp"

namespace kalvex::rc4 {

void sse2::MakeKey(State state, std::span<const std::uint8_t> key) { MakeKeyWithWords(state, key); }

// Built for 32-bit x86 only, where the chain's spills reach the stack as in
// the baseline build.
constexpr common::BurnSite kStackBurn = common::burn_sites::kRc4Sse2;

void sse2::Code(std::span<std::uint8_t> data, State state, Position& position) {
    CodeWithWordState<kStackBurn>(data, state, position);
}

}  // namespace kalvex::rc4
