// IDEA: word arithmetic, this library's key schedule and the block transform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvex::idea {

inline constexpr std::size_t kIdeaBlockSize = 8;
inline constexpr std::size_t kIdeaKeySize = 16;
inline constexpr std::size_t kIdeaSubKeyCount = 52;

// 52 subkeys: six per round for eight rounds, then four for the output
// transformation. Encryption and decryption tables share the layout.
using IdeaSubKeys = std::array<std::uint16_t, kIdeaSubKeyCount>;

// Product modulo 65537, the word 0 standing for 65536.
std::uint16_t MultiplyIdeaWord(std::uint16_t a, std::uint16_t b);
// Multiplicative inverse under MultiplyIdeaWord (0 and 1 are their own).
std::uint16_t InvertIdeaWord(std::uint16_t x);

// Builds the encryption table of `key`.
void MakeIdeaEncryptionKey(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table);
// Turns an encryption table into the decryption table that undoes it.
void InvertIdeaKey(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
// The encryption table, or the decryption table when `encrypt` is false.
void MakeIdeaKey(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                 bool encrypt);

// Eight rounds and the output transformation on one block, in place.
void IdeaBlock(std::span<std::uint8_t, kIdeaBlockSize> block, const IdeaSubKeys& table);
// ECB over `blocks` consecutive 8-byte blocks starting at `data`.
void IdeaBlocks(std::uint8_t* data, std::size_t blocks, const IdeaSubKeys& table);
// MakeIdeaKey then IdeaBlock, the table wiped before returning.
void CodeIdeaBlock(std::span<std::uint8_t, kIdeaBlockSize> block,
                   std::span<const std::uint8_t, kIdeaKeySize> key, bool encrypt);

}  // namespace kalvex::idea
