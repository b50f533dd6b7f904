// SPDX-License-Identifier: MIT
// The IDEA tables with SSE2, for 32-bit x86 builds whose baseline lacks it
// (chosen at run time; on x86-64 the prepared backend builds them so
// already). The working key lives in one vector register
// (idea_sse2_fields.hpp): a rotation is four instructions and eight subkeys
// come out of three, where 32-bit general registers need a dozen for the
// rotation and five a word for the byte exchange. The block and the
// inversion are the prepared backend's.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "common/stack_burn.hpp"
#include "idea/idea_backends.hpp"
#include "idea/idea_prepared.hpp"
#include "idea/idea_prepared_block.hpp"
#include "idea/idea_sse2_fields.hpp"

namespace kalvex::idea {

void sse2::MakeEncryptionTable(Key key, SubkeyTable& table) {
    BuildEncryptionTable(LoadWorkingKey(key), table);
}

void sse2::PrepareTable(Subkeys table, PreparedTable& prepared) {
    PrepareTableSse2(table, prepared);
}

void sse2::PrepareEncryptionTable(Key key, PreparedTable& prepared) {
    __m128i w = LoadWorkingKey(key);
    for (std::size_t at = 0; at < 48; at += 8) {
        PrepareEight(SwapFieldBytes(w), prepared, at);
        w = RotateWorkingKey25(w);
    }
    PrepareEight(SwapFieldBytes(_mm_move_epi64(w)), prepared, 48);  // the half row, then 0
}

// The stack burn after each call takes the compiler's spills of subkeys and
// data, which no named buffer covers.
constexpr common::BurnSite kTableStackBurn = common::burn_sites::kIdeaSse2DecryptionTable;
constexpr common::BurnSite kApplyBlockStackBurn = common::burn_sites::kIdeaSse2ApplyBlock;
constexpr common::BurnSite kApplyBlocksStackBurn = common::burn_sites::kIdeaSse2ApplyBlocks;
constexpr common::BurnSite kEncryptBlockStackBurn = common::burn_sites::kIdeaSse2EncryptBlock;
constexpr common::BurnSite kDecryptBlockStackBurn = common::burn_sites::kIdeaSse2DecryptBlock;

// The encryption table is the working key in three vector registers, stored
// row by row into the table: no frame holds anything of the key, so only the
// decryption table, whose inversions spill, pays for the stack burn (on
// 32-bit Windows, whose stack is 4-byte aligned, the burn is word stores and
// costs several times the schedule).
void sse2::MakeTable(Key key, SubkeyTable& table, bool encrypt) {
    if (encrypt) {
        BuildEncryptionTable(LoadWorkingKey(key), table);
        return;
    }
    common::RunThenBurnStack<kTableStackBurn>([&] {
        MakeTableWith(key, table, false, prepared::InvertTable, sse2::MakeEncryptionTable);
    });
}

void sse2::ApplyTable(Block block, Subkeys table) {
    common::RunThenBurnStack<kApplyBlockStackBurn>(
        [&] { ApplyPreparedTable(block.data(), 1, table, sse2::PrepareTable); });
}

void sse2::ApplyTableToBlocks(std::uint8_t* data, std::size_t count, Subkeys table) {
    common::RunThenBurnStack<kApplyBlocksStackBurn>(
        [&] { ApplyPreparedTable(data, count, table, sse2::PrepareTable); });
}

void sse2::ApplyKey(Block block, Key key, bool encrypt) {
    ApplyKeyThenBurn<sse2::PrepareEncryptionTable, PrepareInversesInChains, kEncryptBlockStackBurn,
                     kDecryptBlockStackBurn>(block, key, encrypt);
}

}  // namespace kalvex::idea
