// DES (FIPS 46-3): key schedule, one-block transform and ECB over whole blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvex::des {

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kDesKeySize = 8;

// The sixteen 48-bit round subkeys K1..K16, each in the low 48 bits of its
// word, the standard's subkey bit 1 as bit 47.
struct DesKeySchedule {
    std::array<std::uint64_t, 16> subkeys;
};

void MakeDesKeySchedule(std::span<const std::uint8_t, kDesKeySize> key, DesKeySchedule& schedule);

// Encrypts (subkeys K1..K16) or decrypts (K16..K1) one block in place.
void EncryptDesBlock(std::span<std::uint8_t, kDesBlockSize> block, const DesKeySchedule& schedule);
void DecryptDesBlock(std::span<std::uint8_t, kDesBlockSize> block, const DesKeySchedule& schedule);

// ECB over `blocks` consecutive 8-byte blocks starting at `data`.
void EncryptDesBlocks(std::uint8_t* data, std::size_t blocks, const DesKeySchedule& schedule);
void DecryptDesBlocks(std::uint8_t* data, std::size_t blocks, const DesKeySchedule& schedule);

}  // namespace kalvex::des
