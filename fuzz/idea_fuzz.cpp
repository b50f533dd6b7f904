// Fuzz target for the IDEA exports: each input is one call of MakeIdeaKey,
// IdeaBlock, EncodeIdea, DecodeIdea, EncodeArrayIdea or DecodeArrayIdea,
// checked against the model.
//
// Besides separate buffers, the layouts the exports promise to handle: Key
// inside the SubKeys memory that MakeIdeaKey writes, the Block that IdeaBlock
// codes lying inside its SubKeys table, Key inside Block, and Key inside the
// Data of the array drivers.
#include "export_cases.hpp"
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

void FuzzMakeIdeaKey(FuzzInput& in) {
    const std::int32_t key_high = in.HighIndex(kKey);
    const std::size_t key_bytes = Readable(key_high, kKey);
    const std::uint32_t encrypt = in.Word();
    const auto table_high = static_cast<std::int32_t>(in.Word());  // never looked at
    std::vector<std::uint16_t> table(kTable);
    in.Fill(table);
    std::vector<std::uint16_t> expected(kTable);
    if ((in.Byte() & 1) && key_bytes <= 2 * kTable) {
        // The key lies inside the table about to be written.
        const std::size_t offset = in.Byte() % (2 * kTable - key_bytes + 1);
        const std::uint8_t* key = Bytes(table) + offset;
        const std::vector<std::uint8_t> key_copy(key, key + key_bytes);
        kalvex::model::MakeIdeaKey(key_copy.data(), key_high, expected.data(), table_high, encrypt);
        MakeIdeaKey(key, key_high, table.data(), table_high, encrypt);
    } else {
        std::vector<std::uint8_t> key(key_bytes);
        in.Fill(key);
        const std::vector<std::uint8_t> key_before = key;
        kalvex::model::MakeIdeaKey(key.data(), key_high, expected.data(), table_high, encrypt);
        MakeIdeaKey(key.data(), key_high, table.data(), table_high, encrypt);
        ExpectEqual(key, key_before, "MakeIdeaKey", "wrote to its Key");
    }
    ExpectEqual(table, expected, "MakeIdeaKey", "differs from the model");
}

void FuzzIdeaBlock(FuzzInput& in) {
    const std::int32_t table_high = in.HighIndex(kTable);
    const std::size_t table_words = Readable(table_high, kTable);
    const auto block_high = static_cast<std::int32_t>(in.Word());  // never looked at
    std::vector<std::uint16_t> table(table_words);
    in.Fill(table);
    const std::vector<std::uint16_t> table_before = table;
    if ((in.Byte() & 1) && 2 * table_words >= kBlock) {
        // The block lies inside the table: the whole table is read first, so
        // the result is that of a separate copy of both.
        const std::size_t offset = in.Byte() % (2 * table_words - kBlock + 1);
        std::uint8_t* block = Bytes(table) + offset;
        std::vector<std::uint8_t> expected(block, block + kBlock);
        kalvex::model::IdeaBlock(expected.data(), block_high, table_before.data(), table_high);
        IdeaBlock(block, block_high, table.data(), table_high);
        std::vector<std::uint16_t> expected_table = table_before;
        std::memcpy(Bytes(expected_table) + offset, expected.data(), kBlock);
        ExpectEqual(table, expected_table, "IdeaBlock", "differs from the model (block in table)");
        return;
    }
    std::vector<std::uint8_t> block(kBlock);
    in.Fill(block);
    std::vector<std::uint8_t> expected = block;
    kalvex::model::IdeaBlock(expected.data(), block_high, table_before.data(), table_high);
    IdeaBlock(block.data(), block_high, table.data(), table_high);
    ExpectEqual(block, expected, "IdeaBlock", "differs from the model");
    ExpectEqual(table, table_before, "IdeaBlock", "wrote to its SubKeys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    switch (in.Byte() % 6) {
        case 0: FuzzMakeIdeaKey(in); break;
        case 1: FuzzIdeaBlock(in); break;
        case 2:
            FuzzBlockExport(in, "EncodeIdea", EncodeIdea, kalvex::model::EncodeIdea, kBlock, kKey);
            break;
        case 3:
            FuzzBlockExport(in, "DecodeIdea", DecodeIdea, kalvex::model::DecodeIdea, kBlock, kKey);
            break;
        case 4:
            FuzzArrayExport(in, "EncodeArrayIdea", EncodeArrayIdea, kalvex::model::EncodeArrayIdea,
                            kKey, true, kMaxLen);
            break;
        default:
            FuzzArrayExport(in, "DecodeArrayIdea", DecodeArrayIdea, kalvex::model::DecodeArrayIdea,
                            kKey, true, kMaxLen);
            break;
    }
    return 0;
}
