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

// The 18 multiplicative subkeys whose inverses the decryption table needs:
// element 2m is E[6m], element 2m + 1 is E[6m + 3] (m = 8: the output
// transformation).
inline constexpr std::size_t kInvertedCount = 18;
using Multipliers = std::array<std::uint16_t, kInvertedCount>;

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
