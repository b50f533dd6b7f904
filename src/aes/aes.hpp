// AES-128 (FIPS 197): key expansion and the two block transforms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvex::aes {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAesKeySize = 16;
inline constexpr std::size_t kAesRoundKeysSize = 176;

// The eleven round keys 0..10, 16 bytes each, in the standard's byte order.
using AesRoundKeys = std::array<std::uint8_t, kAesRoundKeysSize>;

// Multiplication by {02} in GF(2^8) (the standard's xtime).
std::uint8_t DoubleAesByte(std::uint8_t x);

void ExpandAesKey(AesRoundKeys& round_keys, std::span<const std::uint8_t, kAesKeySize> key);
void EncryptAesBlock(std::span<std::uint8_t, kAesBlockSize> block, const AesRoundKeys& round_keys);
void DecryptAesBlock(std::span<std::uint8_t, kAesBlockSize> block, const AesRoundKeys& round_keys);

}  // namespace kalvex::aes
