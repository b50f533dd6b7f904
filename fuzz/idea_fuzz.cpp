// SPDX-License-Identifier: MIT
// Fuzz target for the IDEA exports: each input is one call of MakeIdeaKey,
// IdeaBlock, EncodeIdea, DecodeIdea, EncodeArrayIdea or DecodeArrayIdea,
// checked against the model, then the same key, table and blocks run through
// every IDEA backend this CPU can execute.
//
// Besides separate buffers, the layouts the exports promise to handle: Key
// inside the SubKeys memory that MakeIdeaKey writes, the Block that IdeaBlock
// codes lying inside its SubKeys table, Key inside Block, and Key inside the
// Data of the array drivers.
#include <array>

#include "export_cases.hpp"
#include "idea/idea_backends.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace {

using namespace kalvex::fuzz;

constexpr std::size_t kBlock = 8;
constexpr std::size_t kKey = 16;
constexpr std::size_t kTable = 52;
constexpr std::int32_t kMaxLen = 2048;

std::uint8_t* Bytes(std::vector<std::uint16_t>& words) {
    return reinterpret_cast<std::uint8_t*>(words.data());
}

using Table = std::array<std::uint16_t, kTable>;

// The model's table for a full 16-byte key.
Table ModelTable(const std::vector<std::uint8_t>& key, bool encrypt) {
    Table table{};
    kalvex::model::MakeIdeaKey(key.data(), kKey - 1, table.data(), kTable - 1, encrypt ? 1 : 0);
    return table;
}

// Every backend's key schedule (and its inversion of the encryption table).
void CheckKeyBackends(const std::vector<std::uint8_t>& key, bool encrypt) {
    const Table expected = ModelTable(key, encrypt);
    const Table encryption = ModelTable(key, true), decryption = ModelTable(key, false);
    const std::span<const std::uint8_t, kKey> key_span(key.data(), kKey);
    for (const auto& backend : kalvex::idea::kBackendList) {
        if (!backend.supported()) continue;
        kalvex::idea::SubkeyTable table{};
        backend.make_table(key_span, table, encrypt);
        if (table != expected)
            Fail(backend.name, "IDEA backend's key table differs from the model");
        backend.invert_table(encryption, table);
        if (table != decryption)
            Fail(backend.name, "IDEA backend's inverted table differs from the model");
    }
}

// Every backend's one-block or many-block transform with `table`.
void CheckBlockBackends(const CodedCase& coded, const Table& table, bool array) {
    for (const auto& backend : kalvex::idea::kBackendList) {
        if (!backend.supported()) continue;
        std::vector<std::uint8_t> data = coded.input;
        if (!array) {
            backend.block(std::span<std::uint8_t, kBlock>(data.data(), kBlock), table);
        } else if (!data.empty()) {
            backend.blocks(data.data(), data.size() / kBlock, table);
        }
        ExpectEqual(data, coded.expected, backend.name, "IDEA backend differs from the model");
    }
}

void FuzzBlocks(FuzzInput& in, const char* name, BlockExport library, BlockExport model,
                bool encrypt) {
    const CodedCase coded = FuzzBlockExport(in, name, library, model, kBlock, kKey);
    CheckBlockBackends(coded, ModelTable(coded.key, encrypt), false);
}

void FuzzArray(FuzzInput& in, const char* name, ArrayExport library, ArrayExport model,
               bool encrypt) {
    const CodedCase coded = FuzzArrayExport(in, name, library, model, kKey, true, kMaxLen);
    CheckBlockBackends(coded, ModelTable(coded.key, encrypt), true);
}

void FuzzMakeIdeaKey(FuzzInput& in) {
    const std::int32_t key_high = in.HighIndex(kKey);
    const std::size_t key_bytes = Readable(key_high, kKey);
    const std::uint32_t encrypt = in.Word();
    const auto table_high = static_cast<std::int32_t>(in.Word());  // never looked at
    std::vector<std::uint16_t> table(kTable);
    in.Fill(table);
    std::vector<std::uint16_t> expected(kTable);
    std::vector<std::uint8_t> key_used;
    if ((in.Byte() & 1) && key_bytes <= 2 * kTable) {
        // The key lies inside the table about to be written.
        const std::size_t offset = in.Byte() % (2 * kTable - key_bytes + 1);
        const std::uint8_t* key = Bytes(table) + offset;
        key_used.assign(key, key + key_bytes);
        kalvex::model::MakeIdeaKey(key_used.data(), key_high, expected.data(), table_high, encrypt);
        MakeIdeaKey(key, key_high, table.data(), table_high, encrypt);
    } else {
        std::vector<std::uint8_t> key(key_bytes);
        in.Fill(key);
        key_used = key;
        kalvex::model::MakeIdeaKey(key.data(), key_high, expected.data(), table_high, encrypt);
        MakeIdeaKey(key.data(), key_high, table.data(), table_high, encrypt);
        ExpectEqual(key, key_used, "MakeIdeaKey", "wrote to its Key");
    }
    ExpectEqual(table, expected, "MakeIdeaKey", "differs from the model");
    key_used.resize(kKey, 0);
    CheckKeyBackends(key_used, (encrypt & 0xFFu) != 0);
}

void FuzzIdeaBlock(FuzzInput& in) {
    const std::int32_t table_high = in.HighIndex(kTable);
    const std::size_t table_words = Readable(table_high, kTable);
    const auto block_high = static_cast<std::int32_t>(in.Word());  // never looked at
    std::vector<std::uint16_t> table(table_words);
    in.Fill(table);
    const std::vector<std::uint16_t> table_before = table;
    Table padded{};
    std::copy(table_before.begin(), table_before.end(), padded.begin());
    if ((in.Byte() & 1) && 2 * table_words >= kBlock) {
        // The block lies inside the table: the whole table is read first, so
        // the result is that of a separate copy of both.
        const std::size_t offset = in.Byte() % (2 * table_words - kBlock + 1);
        std::uint8_t* block = Bytes(table) + offset;
        const std::vector<std::uint8_t> block_before(block, block + kBlock);
        std::vector<std::uint8_t> expected = block_before;
        kalvex::model::IdeaBlock(expected.data(), block_high, table_before.data(), table_high);
        IdeaBlock(block, block_high, table.data(), table_high);
        std::vector<std::uint16_t> expected_table = table_before;
        std::memcpy(Bytes(expected_table) + offset, expected.data(), kBlock);
        ExpectEqual(table, expected_table, "IdeaBlock", "differs from the model (block in table)");
        CheckBlockBackends({{block_before}, {}, expected}, padded, false);
        return;
    }
    std::vector<std::uint8_t> block(kBlock);
    in.Fill(block);
    const std::vector<std::uint8_t> block_before = block;
    std::vector<std::uint8_t> expected = block;
    kalvex::model::IdeaBlock(expected.data(), block_high, table_before.data(), table_high);
    IdeaBlock(block.data(), block_high, table.data(), table_high);
    ExpectEqual(block, expected, "IdeaBlock", "differs from the model");
    ExpectEqual(table, table_before, "IdeaBlock", "wrote to its SubKeys");
    CheckBlockBackends({block_before, {}, expected}, padded, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    switch (in.Byte() % 6) {
        case 0:
            FuzzMakeIdeaKey(in);
            break;
        case 1:
            FuzzIdeaBlock(in);
            break;
        case 2:
            FuzzBlocks(in, "EncodeIdea", EncodeIdea, kalvex::model::EncodeIdea, true);
            break;
        case 3:
            FuzzBlocks(in, "DecodeIdea", DecodeIdea, kalvex::model::DecodeIdea, false);
            break;
        case 4:
            FuzzArray(in, "EncodeArrayIdea", EncodeArrayIdea, kalvex::model::EncodeArrayIdea, true);
            break;
        default:
            FuzzArray(in, "DecodeArrayIdea", DecodeArrayIdea, kalvex::model::DecodeArrayIdea,
                      false);
            break;
    }
    return 0;
}
