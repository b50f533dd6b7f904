// SPDX-License-Identifier: MIT
// Calls of export-shaped functions (the exports themselves or their
// tests/model counterparts, which share the signatures) on byte vectors: each
// array passed with its own highest index.
#pragma once

#include <cstdint>
#include <vector>

namespace kalvex::test {

using BlockFunction = void (*)(std::uint8_t* block, std::int32_t block_high,
                               const std::uint8_t* key, std::int32_t key_high);
using Rc4KeyFunction = void (*)(std::uint8_t* state, std::int32_t state_high,
                                const std::uint8_t* key, std::int32_t key_high,
                                std::int32_t key_len);
using Rc4CodeFunction = void (*)(std::uint8_t* data, std::int32_t data_high, std::int32_t len,
                                 std::uint8_t* state, std::int32_t state_high);

inline std::int32_t HighOf(const std::vector<std::uint8_t>& v) {
    return static_cast<std::int32_t>(v.size()) - 1;
}

// One block function (EncodeDES, model::DecodeAes, ...) on `block` under `key`.
template <BlockFunction F>
std::vector<std::uint8_t> CallBlock(std::vector<std::uint8_t> block,
                                    const std::vector<std::uint8_t>& key) {
    F(block.data(), HighOf(block), key.data(), HighOf(key));
    return block;
}

// A fresh RC4 state from the whole of `key`, then `data` coded in one call.
template <Rc4KeyFunction MakeKey, Rc4CodeFunction Code>
std::vector<std::uint8_t> CallRc4(const std::vector<std::uint8_t>& key,
                                  std::vector<std::uint8_t> data) {
    std::uint8_t state[256];
    MakeKey(state, 255, key.data(), HighOf(key), static_cast<std::int32_t>(key.size()));
    Code(data.data(), HighOf(data), static_cast<std::int32_t>(data.size()), state, 255);
    return data;
}

}  // namespace kalvex::test
