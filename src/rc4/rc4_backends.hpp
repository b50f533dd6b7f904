// SPDX-License-Identifier: MIT
// RC4 backends: key setup into a caller-held 256-byte permutation and
// keystream coding, and the choice among them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/backend_list.hpp"
#include "common/cpu_features.hpp"

namespace kalvex::rc4 {

inline constexpr std::size_t kStateSize = 256;
inline constexpr std::size_t kMaxKeySize = 256;

using State = std::span<std::uint8_t, kStateSize>;

// Where a keystream stands: the two indices of the generator.
struct Position {
    std::uint8_t i = 0;
    std::uint8_t j = 0;
};

// The operations every backend offers, each type named once here.
//
// Key scheduling with `key` (0 to 256 bytes) cycled through the 256 steps;
// an empty key is taken as an all-zero expanded key. Reads the whole key
// before it writes the state (the key may lie inside it).
using MakeKeyFunction = void(State state, std::span<const std::uint8_t> key);
// XORs `data` with the keystream from `state`, the indices starting at
// `position` and left where the stream stops; the permutation advances.
using CodeFunction = void(std::span<std::uint8_t> data, State state, Position& position);

// {name, supported, make_key, code}.
struct Backend {
    const char* name;
    bool (*supported)();
    MakeKeyFunction* make_key;
    CodeFunction* code;
};

// Unrolled along the dependency chain (rc4_unrolled.cpp), plain C++: the
// fallback.
namespace unrolled {
MakeKeyFunction MakeKey;
CodeFunction Code;
}  // namespace unrolled

// The same built with SSE2 (rc4_sse2_i686.cpp), for 32-bit x86 whose baseline has
// none: the permutation's word copy handled 16 bytes at a time.
namespace sse2 {
inline bool Supported() { return common::CpuHas(common::kCpuSse2); }
MakeKeyFunction MakeKey;
CodeFunction Code;
}  // namespace sse2

// Best first; the fallback last.
inline constexpr std::array kBackendList = {
#if KALVEX_HAVE_RC4_SSE2
    Backend{"sse2", sse2::Supported, sse2::MakeKey, sse2::Code},
#endif
    Backend{"unrolled", common::AlwaysSupported, unrolled::MakeKey, unrolled::Code},
};

}  // namespace kalvex::rc4
