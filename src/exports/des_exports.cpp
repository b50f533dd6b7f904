// SPDX-License-Identifier: MIT
// C entry points of the DES family.
#include "common/backend_list.hpp"
#include "common/clear_registers.hpp"
#include "common/open_array.hpp"
#include "des/des_backends.hpp"
#include "exports/chosen_block.hpp"
#include "exports/entry_point.hpp"

namespace {

namespace des = kalvex::des;
using kalvex::common::CallChosen;
using kalvex::common::ValueArrayUse;
using kalvex::common::WithValueArray;
using kalvex::exports::RunChosenBlock;

// ECB over the whole blocks of `data`. The schedule is the same for every
// block, so the backend builds it once for the whole array.
template <auto kFunction>
void RunDesBlocks(std::uint8_t* data, const std::uint8_t* key, std::int32_t key_high,
                  std::int32_t len) {
    const std::int32_t blocks = len / 8;  // truncates toward zero
    if (blocks < 1) return;
    WithValueArray<des::kKeySize>(
        key, key_high, ValueArrayUse::kCopy, [&](std::span<const std::uint8_t> copy) {
            CallChosen<des::kArrayBackendList, kFunction>(data, static_cast<std::size_t>(blocks),
                                                          copy.first<des::kKeySize>());
        });
}

}  // namespace

KALVEX_ENTRY_POINT EncodeDES(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunChosenBlock<des::kBlockBackendList, &des::BlockBackend::encrypt>(Block, Key, KeyHigh);
}

KALVEX_ENTRY_POINT DecodeDES(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunChosenBlock<des::kBlockBackendList, &des::BlockBackend::decrypt>(Block, Key, KeyHigh);
}

KALVEX_ENTRY_POINT EncodeArrayDES(uint8_t* Data, int32_t, const uint8_t* Key, int32_t KeyHigh,
                                  int32_t Len) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunDesBlocks<&des::ArrayBackend::encrypt>(Data, Key, KeyHigh, Len);
}

KALVEX_ENTRY_POINT DecodeArrayDES(uint8_t* Data, int32_t, const uint8_t* Key, int32_t KeyHigh,
                                  int32_t Len) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunDesBlocks<&des::ArrayBackend::decrypt>(Data, Key, KeyHigh, Len);
}
