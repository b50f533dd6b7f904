// SPDX-License-Identifier: MIT
// The prepared form of an IDEA subkey table and the building blocks the
// prepared and the AVX2 backends share (idea_prepared.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "idea/idea_backends.hpp"

namespace kalvex::idea {

// The decryption table D from the encryption table E. Subkey j of a round
// multiplies block word 1 (j = 0) or 4 (j = 3), is added to word 2 or 3
// (j = 1, 2), or is one of the two mixing multipliers (j = 4, 5); round 8 is
// the output transformation (j = 0..3). Decryption runs encryption backwards:
// the key layer (0..3) of decryption round r undoes that of encryption round
// 8 - r, and its mixing undoes the mixing of round 7 - r, which comes just
// before that layer. So
//  - its multipliers 0 and 3 are the inverses of round 8 - r's,
//  - its addends 1 and 2 the negations of round 8 - r's, exchanged in the
//    inner rounds (r = 1..7), because a round exchanges X2 and X3 and the
//    output transformation undoes that,
//  - its mixing multipliers are round 7 - r's, unchanged (the mixing with its
//    exclusive ors is its own inverse).
// This is the one statement of that rule: every layout of D (a subkey table,
// the prepared block's reads, the AVX2 inversion's lanes) takes its
// positions from DecryptionSource.
enum class FromEncryption { kInverse, kNegation, kCopy };
struct DecryptionSubkeySource {
    std::size_t position;  // in E
    FromEncryption how;
};

// The encryption round whose key layer decryption round r undoes (the map is
// its own inverse).
constexpr std::size_t UndoneRound(std::size_t r) { return 8 - r; }

// Where subkey j of decryption round r comes from.
constexpr DecryptionSubkeySource DecryptionSource(std::size_t r, std::size_t j) {
    const std::size_t undone = 6 * UndoneRound(r);
    if (j == 0 || j == 3) return {undone + j, FromEncryption::kInverse};
    if (j == 1 || j == 2) {
        const bool outer = r == 0 || r == 8;
        return {undone + (outer ? j : 3 - j), FromEncryption::kNegation};
    }
    return {undone - 6 + j, FromEncryption::kCopy};
}
constexpr DecryptionSubkeySource DecryptionSource(std::size_t position) {
    return DecryptionSource(position / 6, position % 6);
}

// The position of D that takes the inverse of multiplier j (0 or 3) of
// encryption round m: DecryptionSource read backwards.
constexpr std::size_t InverseDestination(std::size_t m, std::size_t j) {
    return 6 * UndoneRound(m) + j;
}

// The 18 multiplicative subkeys whose inverses the decryption table needs:
// element 2m is E[6m], element 2m + 1 is E[6m + 3] (m = 8: the output
// transformation).
inline constexpr std::size_t kInvertedCount = 18;
using Multipliers = std::array<std::uint16_t, kInvertedCount>;
// The element of Multipliers that holds E[position] (6m or 6m + 3).
constexpr std::size_t MultiplierIndex(std::size_t position) {
    return 2 * (position / 6) + (position % 6 == 3 ? 1 : 0);
}

namespace detail {
constexpr bool DecryptionRuleConsistent() {
    std::array<bool, kSubkeyCount> used{};
    for (std::size_t p = 0; p < kSubkeyCount; ++p) {
        const DecryptionSubkeySource s = DecryptionSource(p);
        if (s.position >= kSubkeyCount || used[s.position]) return false;
        used[s.position] = true;
        if (s.how == FromEncryption::kInverse &&
            InverseDestination(s.position / 6, s.position % 6) != p) {
            return false;
        }
    }
    return true;
}
}  // namespace detail
// Every subkey of E serves once, and InverseDestination undoes the rule.
static_assert(detail::DecryptionRuleConsistent());

// The table as the prepared block uses it (idea_multiply.hpp): every subkey
// as the factor z with 0 replaced by 65536 (for an additive subkey that
// changes nothing modulo 2^16) and as 1 - z modulo 2^16. Rows of eight, the
// last one half used, so that it can be filled eight subkeys at a time.
inline constexpr std::size_t kPreparedCount = 56;
struct PreparedTable {
    alignas(32) std::array<std::uint32_t, kPreparedCount> factor;
    alignas(32) std::array<std::uint16_t, kPreparedCount> one_minus;
};

// The 18 inverses a decryption needs, prepared the same way, for a
// decryption straight from the prepared encryption table: slot
// InverseSlot(m, 0) holds the inverse of E[6m], slot InverseSlot(m, 1)
// that of E[6m + 3] (m = 8: the output transformation). The slots follow the
// vector lanes of the AVX2 inversion (rounds 4g..4g + 3 side by side, E[6m]'s
// row before E[6m + 3]'s), so that it stores whole vectors.
struct PreparedInverse {
    std::uint32_t factor;
    std::uint16_t one_minus;
    std::uint16_t unused;
};
inline constexpr std::size_t kInverseSlots = 24;
struct PreparedInverses {
    alignas(32) std::array<PreparedInverse, kInverseSlots> slot;
};
constexpr std::size_t InverseSlot(std::size_t m, std::size_t second) {
    return 8 * (m / 4) + 4 * second + m % 4;
}
// The slot of the inverse of E[position] (6m or 6m + 3).
constexpr std::size_t InverseSlotOf(std::size_t position) {
    return InverseSlot(position / 6, position % 6 == 3 ? 1 : 0);
}

// The building blocks the AVX2 backend shares: the encryption table, and
// the positions of the decryption table that need no inversion (additive
// subkeys negated and exchanged, mixing multipliers moved).
void MakeEncryptionTable(Key key, SubkeyTable& table);
void FillDecryptionAddends(const SubkeyTable& encryption, SubkeyTable& decryption);
// The key's table with a backend's own derivation of the decryption table
// (and of the encryption table).
using TableInverter = void (*)(const SubkeyTable& encryption, SubkeyTable& decryption);
using EncryptionTableMaker = void (*)(Key key, SubkeyTable& table);
void MakeTableWith(Key key, SubkeyTable& table, bool encrypt, TableInverter invert,
                   EncryptionTableMaker make = MakeEncryptionTable);
// Any table (encryption or decryption) brought into the prepared form.
void PrepareTable(Subkeys table, PreparedTable& prepared);
// The encryption table of `key`, built straight into the prepared form.
void PrepareEncryptionTable(Key key, PreparedTable& prepared);
// The prepared inverses of a prepared encryption table (one batched
// inversion, as prepared::InvertTable).
void PrepareInversesInChains(const PreparedTable& encryption, PreparedInverses& inverses);

#if KALVEX_HAVE_IDEA_SSE2
// The same tables built in vector registers (idea_sse2.cpp): the working key
// in one register, eight subkeys a step. Need kCpuSse2.
namespace sse2 {
void MakeEncryptionTable(Key key, SubkeyTable& table);
void PrepareTable(Subkeys table, PreparedTable& prepared);
void PrepareEncryptionTable(Key key, PreparedTable& prepared);
}  // namespace sse2
#endif

}  // namespace kalvex::idea
