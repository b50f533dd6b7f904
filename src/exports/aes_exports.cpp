// SPDX-License-Identifier: MIT
// C entry points of the AES family: the chosen backend on the caller's block.
#include "aes/aes_backends.hpp"
#include "common/clear_registers.hpp"
#include "exports/chosen_block.hpp"
#include "exports/entry_point.hpp"

namespace aes = kalvex::aes;
using kalvex::exports::RunChosenBlock;

KALVEX_ENTRY_POINT EncodeAes(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunChosenBlock<aes::kBackendList, &aes::Backend::encrypt>(Block, Key, KeyHigh);
}

KALVEX_ENTRY_POINT DecodeAes(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunChosenBlock<aes::kBackendList, &aes::Backend::decrypt>(Block, Key, KeyHigh);
}
