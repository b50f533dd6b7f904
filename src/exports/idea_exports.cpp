// C entry points of the IDEA family: open arrays in, the chosen backend on
// the caller's buffers.
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "idea/idea_backend.hpp"
#include "kalvex.h"

namespace {

using kalvex::common::CopyValueArray;
using kalvex::common::WipeOnExit;
using namespace kalvex::idea;

// Builds a table from a private, zero-padded copy of the key, so the key is
// read whole before anything is written.
void TableFromKey(const IdeaBackend& backend, const std::uint8_t* key, std::int32_t key_high,
                  IdeaSubKeys& table, bool encrypt) {
    std::array<std::uint8_t, kIdeaKeySize> key_copy;
    WipeOnExit wipe_key(key_copy);
    CopyValueArray(key_copy, key, key_high);
    backend.make_key(key_copy, table, encrypt);
}

// Every backend reads the whole block before it writes any of it, so the
// caller's block is transformed where it lies.
void TransformBlock(const IdeaBackend& backend, std::uint8_t* block, const IdeaSubKeys& table) {
    backend.block(std::span<std::uint8_t, kIdeaBlockSize>(block, kIdeaBlockSize), table);
}

// Every backend's code_block reads the whole key before it writes the block,
// so a key overlapping the block is read as it stood on entry; only a short
// key goes through a zero-padded copy.
void CodeOneBlock(std::uint8_t* block, const std::uint8_t* key, std::int32_t key_high,
                  bool encrypt) {
    const IdeaBackend& backend = ChosenIdeaBackend();
    const std::span<std::uint8_t, kIdeaBlockSize> out(block, kIdeaBlockSize);
    if (key_high >= static_cast<std::int32_t>(kIdeaKeySize) - 1) {
        backend.code_block(out, std::span<const std::uint8_t, kIdeaKeySize>(key, kIdeaKeySize),
                           encrypt);
        return;
    }
    std::array<std::uint8_t, kIdeaKeySize> key_copy;
    WipeOnExit wipe_key(key_copy);
    CopyValueArray(key_copy, key, key_high);
    backend.code_block(out, key_copy, encrypt);
}

// The table is built on every call before `len` is looked at, and before the
// first block is written (a key inside `data` is read as it stood on entry).
void CodeBlocks(std::uint8_t* data, const std::uint8_t* key, std::int32_t key_high,
                std::int32_t len, bool encrypt) {
    const IdeaBackend& backend = ChosenIdeaBackend();
    IdeaSubKeys table;
    WipeOnExit wipe_table(table);
    TableFromKey(backend, key, key_high, table, encrypt);
    const std::int32_t blocks = len / 8;  // truncates toward zero
    if (blocks < 1) return;
    backend.blocks(data, static_cast<std::size_t>(blocks), table);
}

}  // namespace

extern "C" {

KALVEX_API void KALVEX_CALL MakeIdeaKey(const uint8_t* Key, int32_t KeyHigh, uint16_t* SubKeys,
                                        int32_t, uint32_t Encrypt) {
    IdeaSubKeys table;
    WipeOnExit wipe_table(table);
    TableFromKey(ChosenIdeaBackend(), Key, KeyHigh, table, (Encrypt & 0xFFu) != 0);
    for (std::size_t i = 0; i < kIdeaSubKeyCount; ++i) SubKeys[i] = table[i];
}

KALVEX_API void KALVEX_CALL IdeaBlock(uint8_t* Block, int32_t, const uint16_t* SubKeys,
                                      int32_t SubKeysHigh) {
    IdeaSubKeys table;
    WipeOnExit wipe_table(table);
    CopyValueArray(table, SubKeys, SubKeysHigh);
    TransformBlock(ChosenIdeaBackend(), Block, table);
}

KALVEX_API void KALVEX_CALL EncodeIdea(uint8_t* Block, int32_t, const uint8_t* Key,
                                       int32_t KeyHigh) {
    CodeOneBlock(Block, Key, KeyHigh, true);
}

KALVEX_API void KALVEX_CALL DecodeIdea(uint8_t* Block, int32_t, const uint8_t* Key,
                                       int32_t KeyHigh) {
    CodeOneBlock(Block, Key, KeyHigh, false);
}

KALVEX_API void KALVEX_CALL EncodeArrayIdea(uint8_t* Data, int32_t, const uint8_t* Key,
                                            int32_t KeyHigh, int32_t Len) {
    CodeBlocks(Data, Key, KeyHigh, Len, true);
}

KALVEX_API void KALVEX_CALL DecodeArrayIdea(uint8_t* Data, int32_t, const uint8_t* Key,
                                            int32_t KeyHigh, int32_t Len) {
    CodeBlocks(Data, Key, KeyHigh, Len, false);
}

}  // extern "C"
