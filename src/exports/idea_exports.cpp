// SPDX-License-Identifier: MIT
// C entry points of the IDEA family: open arrays in, the chosen backend on
// the caller's buffers. Every backend builds the same tables, so a table and
// the blocks coded under it may come from separate calls of the choice.
#include "common/backend_list.hpp"
#include "common/clear_registers.hpp"
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "exports/chosen_block.hpp"
#include "exports/entry_point.hpp"
#include "idea/idea_backends.hpp"

namespace {

using kalvex::common::CallChosen;
using kalvex::common::ValueArrayUse;
using kalvex::common::WipeOnExit;
using kalvex::common::WithValueArray;
using kalvex::exports::RunChosenBlock;
namespace idea = kalvex::idea;
constexpr const auto& kList = idea::kBackendList;

// Builds a table from a private, zero-padded copy of the key, so the key is
// read whole before anything is written.
void TableFromKey(const std::uint8_t* key, std::int32_t key_high, idea::SubkeyTable& table,
                  bool encrypt) {
    WithValueArray<idea::kKeySize>(key, key_high, ValueArrayUse::kCopy,
                                   [&](std::span<const std::uint8_t> copy) {
                                       CallChosen<kList, &idea::Backend::make_table>(
                                           copy.first<idea::kKeySize>(), table, encrypt);
                                   });
}

// The table is built on every call before `len` is looked at, and before the
// first block is written (a key inside `data` is read as it stood on entry).
void RunIdeaBlocks(std::uint8_t* data, const std::uint8_t* key, std::int32_t key_high,
                   std::int32_t len, bool encrypt) {
    idea::SubkeyTable table;
    WipeOnExit wipe_table(table);
    TableFromKey(key, key_high, table, encrypt);
    const std::int32_t blocks = len / 8;  // truncates toward zero
    if (blocks < 1) return;
    CallChosen<kList, &idea::Backend::blocks>(data, static_cast<std::size_t>(blocks), table);
}

}  // namespace

KALVEX_ENTRY_POINT MakeIdeaKey(const uint8_t* Key, int32_t KeyHigh, uint16_t* SubKeys, int32_t,
                               uint32_t Encrypt) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    // The table is built straight into the caller's 52 words (std::array of
    // uint16_t has exactly their layout and alignment), so nothing of it is
    // left in a buffer of ours to copy and wipe. Every backend's make_table
    // reads the whole key into its working registers before its first store,
    // and builds a decryption table from an encryption table of its own, so
    // a key that overlaps SubKeys is read as it stood on entry; only a short
    // key goes through a zero-padded copy.
    auto& table = *reinterpret_cast<idea::SubkeyTable*>(SubKeys);
    WithValueArray<idea::kKeySize>(
        Key, KeyHigh, ValueArrayUse::kInPlaceIfWhole, [&](std::span<const std::uint8_t> whole) {
            CallChosen<kList, &idea::Backend::make_table>(whole.first<idea::kKeySize>(), table,
                                                          (Encrypt & 0xFFu) != 0);
        });
}

// Every backend reads the whole block before it writes any of it, and the
// whole table (into its prepared form) before it reads the block, so the
// caller's block and table are used where they lie, even when they overlap;
// only a short table goes through a zero-padded copy.
KALVEX_ENTRY_POINT IdeaBlock(uint8_t* Block, int32_t, const uint16_t* SubKeys,
                             int32_t SubKeysHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    WithValueArray<idea::kSubkeyCount>(SubKeys, SubKeysHigh, ValueArrayUse::kInPlaceIfWhole,
                                       [&](std::span<const std::uint16_t> table) {
                                           CallChosen<kList, &idea::Backend::block>(
                                               idea::Block(Block, idea::kBlockSize),
                                               table.first<idea::kSubkeyCount>());
                                       });
}

KALVEX_ENTRY_POINT EncodeIdea(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunChosenBlock<kList, &idea::Backend::apply_key>(Block, Key, KeyHigh, true);
}

KALVEX_ENTRY_POINT DecodeIdea(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunChosenBlock<kList, &idea::Backend::apply_key>(Block, Key, KeyHigh, false);
}

KALVEX_ENTRY_POINT EncodeArrayIdea(uint8_t* Data, int32_t, const uint8_t* Key, int32_t KeyHigh,
                                   int32_t Len) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunIdeaBlocks(Data, Key, KeyHigh, Len, true);
}

KALVEX_ENTRY_POINT DecodeArrayIdea(uint8_t* Data, int32_t, const uint8_t* Key, int32_t KeyHigh,
                                   int32_t Len) {
    const kalvex::common::ClearVectorRegistersOnReturn clear_vector_registers;
    RunIdeaBlocks(Data, Key, KeyHigh, Len, false);
}
