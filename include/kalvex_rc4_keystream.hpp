// SPDX-License-Identifier: MIT
// kalvex_rc4_keystream.hpp - the RC4 keystream one byte at a time, with the
// generator's indices carried in and out. The library's RC4 runs it for short
// data and for data inside the permutation; kalvex.hpp's Rc4Stream runs it
// for a stream continued across calls. Not part of the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvex::detail {

// XORs `data` with the keystream of the permutation `state`, the indices
// starting at i and j and left where the stream stops: i steps by one, j adds
// the entry at i, the two entries swap, and the entry at S[i] + S[j] is the
// next byte. Byte-wide indices wrap mod 256 by themselves. `data` may lie
// inside `state`.
inline void Rc4Keystream(std::span<std::uint8_t> data, std::span<std::uint8_t, 256> state,
                         std::uint8_t& i, std::uint8_t& j) noexcept {
    std::uint8_t x = i, y = j;
    for (std::uint8_t& byte : data) {
        x = static_cast<std::uint8_t>(x + 1);
        const std::uint8_t sx = state[x];
        y = static_cast<std::uint8_t>(y + sx);
        const std::uint8_t sy = state[y];
        state[x] = sy;
        state[y] = sx;
        byte ^= state[static_cast<std::uint8_t>(sx + sy)];
    }
    i = x;
    j = y;
}

}  // namespace kalvex::detail
