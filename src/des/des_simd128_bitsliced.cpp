// SPDX-License-Identifier: MIT
// Bit-sliced DES with WebAssembly SIMD: 128 blocks a group as 64 slices of
// 128 bits (des_bitsliced_core.hpp), each gate one v128 instruction. The
// core reads the blocks in order (a vector is one v128 load, where
// WebAssembly has no byte-swap instruction and builds a vector from words
// lane by lane), and transposes them in two passes over rows held in
// registers.
// Built only in the WebAssembly build, with -msimd128; a module that holds
// it needs an engine with SIMD (every current browser and Node), which
// checks that when it loads the module.
#include "des/des_backends.hpp"
#include "des/des_bitsliced_core.hpp"

namespace kalvex::des {

void simd128_bitsliced::EncryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kSimd128Lanes, Direction::kEncrypt>(data, blocks, key);
}

void simd128_bitsliced::DecryptBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    TransformBlocksBitsliced<kSimd128Lanes, Direction::kDecrypt>(data, blocks, key);
}

}  // namespace kalvex::des
