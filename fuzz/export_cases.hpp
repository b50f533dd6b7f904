// SPDX-License-Identifier: MIT
// Fuzz cases shared by the block-cipher families: one export on one block, and
// one array driver over Len bytes, each run on exactly-sized buffers and
// compared with the model on separate copies of the same bytes.
//
// The layouts: Key in a buffer of its own (which must come back unchanged),
// or Key lying inside the block or data it codes, which must give the result
// of a separate key with the same bytes (every read of the input finishes
// before the first write).
#pragma once

#include <algorithm>

#include "fuzz_input.hpp"

namespace kalvex::fuzz {

using BlockExport = void (*)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t);
using ArrayExport = void (*)(std::uint8_t*, std::int32_t, const std::uint8_t*, std::int32_t,
                             std::int32_t);

// What one case fed the export and what the model made of it; the backends of
// a family are run on `input` and `key` (the used part of the key, zero-padded)
// and must give `expected` too.
struct CodedCase {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> expected;
};

namespace detail {

// Runs `call(block, key)` with the key either in a buffer of its own or inside
// `buffer` (when it fits and the layout byte says so); fills `key_used` with the
// key bytes the call may read.
template <typename Call>
void RunWithKey(FuzzInput& in, const char* name, std::vector<std::uint8_t>& buffer,
                std::size_t key_bytes, bool may_share, std::vector<std::uint8_t>& key_used,
                Call call) {
    const bool shared =
        may_share && (in.Byte() & 1) && key_bytes <= buffer.size() && !buffer.empty();
    if (shared) {
        const std::size_t offset = in.Byte() % (buffer.size() - key_bytes + 1);
        key_used.assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                        buffer.begin() + static_cast<std::ptrdiff_t>(offset + key_bytes));
        call(buffer.data() + offset);
        return;
    }
    std::vector<std::uint8_t> key(key_bytes);
    in.Fill(key);
    key_used = key;
    call(key.data());
    ExpectEqual(key, key_used, name, "wrote to its Key");
}

inline std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> key, std::size_t key_size) {
    key.resize(key_size, 0);
    return key;
}

}  // namespace detail

// One call of a one-block export (EncodeDES, DecodeIdea, EncodeAes, ...).
inline CodedCase FuzzBlockExport(FuzzInput& in, const char* name, BlockExport library,
                                 BlockExport model, std::size_t block_size, std::size_t key_size) {
    const auto block_high = static_cast<std::int32_t>(in.Word());  // never looked at
    const std::int32_t key_high = in.HighIndex(key_size);
    const std::size_t key_bytes = Readable(key_high, key_size);
    std::vector<std::uint8_t> block(block_size);
    in.Fill(block);
    CodedCase result{block, {}, block};
    std::vector<std::uint8_t> key_used;
    detail::RunWithKey(in, name, block, key_bytes, true, key_used, [&](const std::uint8_t* key) {
        // The model gets its own copy of the key bytes as they stood on entry.
        std::vector<std::uint8_t> key_copy(key, key + key_bytes);
        model(result.expected.data(), block_high, key_copy.data(), key_high);
        library(block.data(), block_high, key, key_high);
    });
    ExpectEqual(block, result.expected, name, "differs from the model");
    result.key = detail::Padded(key_used, key_size);
    return result;
}

// One call of an array driver (EncodeArrayDES, DecodeArrayIdea, ...). `Data`
// holds exactly the 8 * (Len div 8) bytes the call may touch; `key_in_data`
// allows the layout with the key inside `Data`.
inline CodedCase FuzzArrayExport(FuzzInput& in, const char* name, ArrayExport library,
                                 ArrayExport model, std::size_t key_size, bool key_in_data,
                                 std::int32_t max_len) {
    const auto data_high = static_cast<std::int32_t>(in.Word());  // never looked at
    const std::int32_t key_high = in.HighIndex(key_size);
    const std::size_t key_bytes = Readable(key_high, key_size);
    const std::int32_t len = in.Count(max_len);
    const std::size_t data_bytes = len >= 8 ? 8 * static_cast<std::size_t>(len / 8) : 0;
    std::vector<std::uint8_t> data(data_bytes);
    in.Fill(data);
    CodedCase result{data, {}, data};
    std::vector<std::uint8_t> key_used;
    detail::RunWithKey(in, name, data, key_bytes, key_in_data, key_used,
                       [&](const std::uint8_t* key) {
                           std::vector<std::uint8_t> key_copy(key, key + key_bytes);
                           model(result.expected.data(), data_high, key_copy.data(), key_high, len);
                           library(data.data(), data_high, key, key_high, len);
                       });
    ExpectEqual(data, result.expected, name, "differs from the model");
    result.key = detail::Padded(key_used, key_size);
    return result;
}

}  // namespace kalvex::fuzz
