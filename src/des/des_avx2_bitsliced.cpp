// Bit-sliced DES with AVX2: 256 blocks a group as 64 slices of 256 bits
// (des_bitsliced_core.hpp). Compiled with -mavx2 and called only when the CPU
// has AVX2.
#include "des/des_backend.hpp"
#include "des/des_bitsliced_core.hpp"

namespace kalvex::des {

void EncryptDesBlocksAvx2(std::uint8_t* data, std::size_t blocks, DesKey key) {
    CodeBlocksBitsliced<4, true>(data, blocks, key);
}

void DecryptDesBlocksAvx2(std::uint8_t* data, std::size_t blocks, DesKey key) {
    CodeBlocksBitsliced<4, false>(data, blocks, key);
}

}  // namespace kalvex::des
