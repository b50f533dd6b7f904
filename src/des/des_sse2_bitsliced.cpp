// SPDX-License-Identifier: MIT
// Bit-sliced DES with SSE2: 128 blocks a group as 64 slices of 128 bits
// (des_bitsliced_core.hpp). The fallback of x86 CPUs without AVX2
// (SSE2 is part of every x86-64 CPU; 32-bit builds compile this file with
// -msse2 and call it only when the CPU has it).
#include "des/des_backends.hpp"
#include "des/des_bitsliced_core.hpp"

namespace kalvex::des {

void sse2_bitsliced::EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kSse2Lanes, Direction::kEncrypt>(data, blocks, key);
}

void sse2_bitsliced::DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kSse2Lanes, Direction::kDecrypt>(data, blocks, key);
}

}  // namespace kalvex::des
