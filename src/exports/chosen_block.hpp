// SPDX-License-Identifier: MIT
// The single-block entry points of the block-cipher families: one block of
// the caller's encoded or decoded in place by the chosen backend, the key
// taken from a value open array.
#pragma once

#include <cstdint>
#include <span>

#include "common/backend_list.hpp"
#include "common/open_array.hpp"

namespace kalvex::exports {

// The block and key types of a single-block backend function
// (void(Block, Key, Rest...)), read off the member of the list entry.
template <typename Member>
struct BlockFunctionOf;
template <typename Entry, typename Block, typename Key, typename... Rest>
struct BlockFunctionOf<void (*Entry::*)(Block, Key, Rest...)> {
    using BlockType = Block;
    using KeyType = Key;
};

// Calls kFunction of the first supported entry of kList with the caller's
// block, the first Key::extent bytes of the key array (`key`, highest index
// `key_high`) and `rest`. Every single-block backend reads the whole key and
// block before it writes the block, so a key that holds all those bytes is
// handed over as it is, even when it overlaps the block (it is read as it
// stood on entry), and nothing needs wiping; only a short key goes through a
// zero-padded private copy.
template <const auto& kList, auto kFunction, typename... Rest>
inline void RunChosenBlock(std::uint8_t* block, const std::uint8_t* key, std::int32_t key_high,
                           Rest... rest) {
    using Block = typename BlockFunctionOf<decltype(kFunction)>::BlockType;
    using Key = typename BlockFunctionOf<decltype(kFunction)>::KeyType;
    common::WithValueArray<Key::extent>(key, key_high, common::ValueArrayUse::kInPlaceIfWhole,
                                        [&](std::span<const std::uint8_t> whole) {
                                            common::CallChosen<kList, kFunction>(
                                                Block(block, Block::extent),
                                                whole.first<Key::extent>(), rest...);
                                        });
}

}  // namespace kalvex::exports
