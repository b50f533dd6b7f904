// SPDX-License-Identifier: MIT
// Bit-sliced DES with AVX2: 256 blocks a group as 64 slices of 256 bits
// (des_bitsliced_core.hpp). Compiled for AVX2 in its own region
// (common/isa_scope.hpp) and called only when the CPU
// has AVX2.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/isa_scope.hpp"
#include "des/des_backends.hpp"
#include "des/des_bits.hpp"
#include "des/des_gate_order.hpp"
#include "des/des_sbox_circuits.hpp"
#include "des/des_tables.hpp"

KALVEX_BEGIN_AVX2

#include "des/des_bitsliced_core.hpp"

namespace kalvex::des {

void avx2_bitsliced::EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kAvx2Lanes, Direction::kEncrypt>(data, blocks, key);
}

void avx2_bitsliced::DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kAvx2Lanes, Direction::kDecrypt>(data, blocks, key);
}

}  // namespace kalvex::des

KALVEX_END_ISA
