// RC4: key setup into a caller-held 256-byte permutation, and keystream coding
// whose two indices start from zero on every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvex::rc4 {

inline constexpr std::size_t kRc4StateSize = 256;
inline constexpr std::size_t kRc4MaxKeySize = 256;

// Key scheduling with `key` (0 to 256 bytes) cycled through the 256 steps. An
// empty key is taken as an all-zero expanded key.
void MakeRC4Key(std::span<std::uint8_t, kRc4StateSize> state, std::span<const std::uint8_t> key);

// XORs `data` with the keystream generated from `state`, starting afresh from
// i = j = 0, and leaves the permutation advanced.
void CodeRC4(std::span<std::uint8_t> data, std::span<std::uint8_t, kRc4StateSize> state);

}  // namespace kalvex::rc4
