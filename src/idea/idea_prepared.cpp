// SPDX-License-Identifier: MIT
// Prepared-subkey IDEA, the fallback backend: the model's results in fewer cycles.
//
// Key schedule. The working key W[0..15] is one 128-bit number read little-
// endian (W[0] least significant), held as two 64-bit words: lo = W[0..7],
// hi = W[8..15]. Rotating it left by 25 bits is then
//     lo' = lo << 25 | hi >> 39,   hi' = hi << 25 | lo >> 39.
// Subkey j of a group is W[2j] * 256 + W[2j + 1]: the j-th 16-bit field of the
// little-endian number with its two bytes exchanged, so one byte swap inside
// every 16-bit field of lo and hi gives four subkeys per 64-bit word.
//
// Decryption table. It needs the inverses of the 18 multiplicative subkeys.
// Each inverse by itself costs a Fermat power x^65535 = 19 dependent
// multiplications; Montgomery's trick inverts all 18 with one power: with the
// running products c_i = a_1 * ... * a_i, one inverse u = 1 / c_n gives
// 1 / a_n = u * c_(n-1), and u * a_n = 1 / c_(n-1) continues downwards. Every
// word, 0 included (it stands for 65536 = -1), is a unit modulo the prime
// 65537, so the products never vanish and no case needs special treatment.
// To shorten the chain of dependent multiplications the 18 words are split
// into three independent chains of six whose three totals go through the same
// trick once more; the power then sits in the middle of about 30 dependent
// multiplications instead of 18 * 19.
//
// Block. The prepared block of idea_prepared_block.hpp: the table is first
// brought into the form its multiplication wants (for a single block under
// a key, straight from the working key). Nothing branches on or indexes by
// key or data.
#include "idea/idea_prepared.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "idea/idea_multiply.hpp"
#include "idea/idea_prepared_block.hpp"

// Where the baseline has SSE2 (x86-64), SSE2 fills the prepared table eight
// subkeys at a time.
#if defined(__SSE2__)
#include "idea/idea_sse2_fields.hpp"
#endif

namespace kalvex::idea {
namespace {

// The working key as a 128-bit little-endian number in machine words: two
// 64-bit words (lo = W[0..7], hi = W[8..15]) on a 64-bit machine, four 32-bit
// words on a 32-bit one, where 64-bit shifts would be register pairs.
// Rotating left by 25 bits moves every word up and brings in the top of the
// word below it (cyclically): with two words
//     lo' = lo << 25 | hi >> 39,   hi' = hi << 25 | lo >> 39.
using KeyWord = std::conditional_t<(sizeof(void*) < 8), std::uint32_t, std::uint64_t>;
constexpr std::size_t kKeyWords = kKeySize / sizeof(KeyWord);
constexpr unsigned kKeyWordBits = 8 * sizeof(KeyWord);
constexpr std::size_t kFieldsPerWord = sizeof(KeyWord) / 2;

// Exchanges the two bytes of every 16-bit field.
constexpr KeyWord SwapBytesInFields(KeyWord v) {
    constexpr KeyWord kEvenBytes = static_cast<KeyWord>(0x00FF00FF00FF00FFull);
    return static_cast<KeyWord>(((v & kEvenBytes) << 8) | ((v >> 8) & kEvenBytes));
}

// The subkeys in the 16-bit fields of `fields`, the lowest first: on a
// little-endian machine that is the word's own memory image.
void StoreFields(std::uint16_t* out, KeyWord fields) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &fields, sizeof fields);
    } else {
        for (std::size_t j = 0; j < kFieldsPerWord; ++j) {
            out[j] = static_cast<std::uint16_t>(fields >> (16 * j));
        }
    }
}

struct WorkingKey {
    std::array<KeyWord, kKeyWords> word{};
    explicit WorkingKey(Key key) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(word.data(), key.data(), kKeySize);
        } else {
            for (std::size_t i = 0; i < kKeySize; ++i) {
                word[i / sizeof(KeyWord)] |= static_cast<KeyWord>(static_cast<KeyWord>(key[i])
                                                                  << (8 * (i % sizeof(KeyWord))));
            }
        }
    }
    void Rotate() {
        std::array<KeyWord, kKeyWords> rotated;
        for (std::size_t i = 0; i < kKeyWords; ++i) {
            rotated[i] = static_cast<KeyWord>(
                (word[i] << 25) | (word[(i + kKeyWords - 1) % kKeyWords] >> (kKeyWordBits - 25)));
        }
        word = rotated;
    }
    // The first `count` subkeys of the working key as it stands.
    void Store(std::uint16_t* out, std::size_t count) const {
        for (std::size_t i = 0; i < count / kFieldsPerWord; ++i) {
            StoreFields(out + kFieldsPerWord * i, SwapBytesInFields(word[i]));
        }
    }
};

#if !defined(__SSE2__)
void PrepareOne(std::uint32_t word, PreparedTable& prepared, std::size_t i) {
    prepared.factor[i] = word | (IdeaZeroMask(word) & 0x10000u);
    prepared.one_minus[i] = static_cast<std::uint16_t>(1u - word);
}
#endif

// Subkeys at..at + 7 from the fields of the working key as it stands (only
// at..at + 3 for the last, half row, the rest 0).
void PrepareFields(const WorkingKey& w, bool half, PreparedTable& prepared, std::size_t at) {
#if defined(__SSE2__)
    const auto* words = reinterpret_cast<const __m128i*>(w.word.data());
    PrepareEight(SwapFieldBytes(half ? _mm_loadl_epi64(words) : _mm_loadu_si128(words)), prepared,
                 at);
#else
    for (std::size_t j = 0; j < 8; ++j) {
        const KeyWord fields = half && j >= 4 ? 0 : SwapBytesInFields(w.word[j / kFieldsPerWord]);
        PrepareOne(static_cast<std::uint16_t>(fields >> (16 * (j % kFieldsPerWord))), prepared,
                   at + j);
    }
#endif
}

}  // namespace

void MakeEncryptionTable(Key key, SubkeyTable& table) {
    WorkingKey w(key);
    for (std::size_t group = 0; group < 6; ++group) {
        w.Store(table.data() + 8 * group, 8);
        w.Rotate();
    }
    w.Store(table.data() + 48, 4);
}

void PrepareEncryptionTable(Key key, PreparedTable& prepared) {
    WorkingKey w(key);
    for (std::size_t group = 0; group < 6; ++group) {
        PrepareFields(w, false, prepared, 8 * group);
        w.Rotate();
    }
    PrepareFields(w, true, prepared, 48);
}

void PrepareTable(Subkeys table, PreparedTable& prepared) {
#if defined(__SSE2__)
    PrepareTableSse2(table, prepared);
#else
    for (std::size_t i = 0; i < kSubkeyCount; ++i) PrepareOne(table[i], prepared, i);
#endif
}

namespace {

// 1 / x = x^65535 = x * x^2 * x^4 * ... * x^32768: one chain of 15
// squarings, each partial product one multiplication behind it, so the power
// is 16 multiplications deep.
std::uint32_t InvertByPower(std::uint32_t x) {
    std::uint32_t square = x;
    std::uint32_t power = x;
    for (int i = 1; i < 16; ++i) {
        square = MultiplyIdeaWords(square, square);
        power = MultiplyIdeaWords(power, square);
    }
    return power;
}

// Replaces every value by its inverse (Montgomery's trick, see above).
template <std::size_t kCount>
void InvertAll(std::array<std::uint32_t, kCount>& values) {
    std::array<std::uint32_t, kCount> running;
    running[0] = values[0];
    for (std::size_t i = 1; i < kCount; ++i) {
        running[i] = MultiplyIdeaWords(running[i - 1], values[i]);
    }
    std::uint32_t inverse = InvertByPower(running[kCount - 1]);
    for (std::size_t i = kCount - 1; i > 0; --i) {
        const std::uint32_t value = values[i];
        values[i] = MultiplyIdeaWords(inverse, running[i - 1]);
        inverse = MultiplyIdeaWords(inverse, value);
    }
    values[0] = inverse;
    common::Wipe(&running, sizeof running);
}

constexpr std::size_t kChains = 3;
constexpr std::size_t kInverted = kInvertedCount;
static_assert(kInverted % kChains == 0);

// Montgomery's trick over kChains interleaved chains: element c + kChains * i
// is element i of chain c, so the chains' independent multiplications sit
// side by side in every step.
void InvertAllInChains(Multipliers& multipliers) {
    std::array<std::uint32_t, kInverted> values;
    for (std::size_t i = 0; i < kInverted; ++i) values[i] = multipliers[i];
    std::array<std::uint32_t, kInverted> running;
    for (std::size_t c = 0; c < kChains; ++c) running[c] = values[c];
    for (std::size_t i = kChains; i < kInverted; ++i) {
        running[i] = MultiplyIdeaWords(running[i - kChains], values[i]);
    }
    std::array<std::uint32_t, kChains> inverse;
    for (std::size_t c = 0; c < kChains; ++c) inverse[c] = running[kInverted - kChains + c];
    InvertAll(inverse);
    for (std::size_t i = kInverted - 1; i >= kChains; --i) {
        const std::size_t c = i % kChains;
        const std::uint32_t value = values[i];
        values[i] = MultiplyIdeaWords(inverse[c], running[i - kChains]);
        inverse[c] = MultiplyIdeaWords(inverse[c], value);
    }
    for (std::size_t c = 0; c < kChains; ++c) values[c] = inverse[c];
    for (std::size_t i = 0; i < kInverted; ++i) {
        multipliers[i] = static_cast<std::uint16_t>(values[i]);
    }
    common::Wipe(&values, sizeof values);
    common::Wipe(&running, sizeof running);
    common::Wipe(&inverse, sizeof inverse);
}

constexpr std::uint16_t Negate(std::uint16_t x) { return static_cast<std::uint16_t>(0u - x); }

}  // namespace

void FillDecryptionAddends(const SubkeyTable& e, SubkeyTable& d) {
#pragma GCC unroll 52
    for (std::size_t p = 0; p < kSubkeyCount; ++p) {
        const DecryptionSubkeySource s = DecryptionSource(p);
        if (s.how == FromEncryption::kNegation) d[p] = Negate(e[s.position]);
        if (s.how == FromEncryption::kCopy) d[p] = e[s.position];
    }
}

void prepared::InvertTable(const SubkeyTable& e, SubkeyTable& d) {
    // The multipliers of block words 1 and 4 of every round, inverted
    // together, then placed as the decryption rule says.
    Multipliers values;
    for (std::size_t m = 0; m <= 8; ++m) {
        values[2 * m] = e[6 * m];
        values[2 * m + 1] = e[6 * m + 3];
    }
    InvertAllInChains(values);
#pragma GCC unroll 52
    for (std::size_t p = 0; p < kSubkeyCount; ++p) {
        const DecryptionSubkeySource s = DecryptionSource(p);
        if (s.how == FromEncryption::kInverse) d[p] = values[MultiplierIndex(s.position)];
    }
    common::Wipe(&values, sizeof values);
    FillDecryptionAddends(e, d);
}

void MakeTableWith(Key key, SubkeyTable& table, bool encrypt, TableInverter invert,
                   EncryptionTableMaker make) {
    if (encrypt) {
        make(key, table);
        return;
    }
    SubkeyTable encryption;
    common::WipeOnExit wipe_encryption(encryption);
    make(key, encryption);
    invert(encryption, table);
}

// The stack burn takes the compiler's spills of subkeys and data, which no
// named buffer covers.
constexpr common::BurnSite kStackBurn = common::burn_sites::kIdeaPrepared;

void prepared::MakeTable(Key key, SubkeyTable& table, bool encrypt) {
    common::RunThenBurnStack<kStackBurn>(
        [&] { MakeTableWith(key, table, encrypt, prepared::InvertTable); });
}

void prepared::ApplyTable(Block block, Subkeys table) {
    common::RunThenBurnStack<kStackBurn>(
        [&] { ApplyPreparedTable(block.data(), 1, table, PrepareTable); });
}

void prepared::ApplyTableToBlocks(std::uint8_t* data, std::size_t count, Subkeys table) {
    common::RunThenBurnStack<kStackBurn>(
        [&] { ApplyPreparedTable(data, count, table, PrepareTable); });
}

void PrepareInversesInChains(const PreparedTable& e, PreparedInverses& inverses) {
    Multipliers values;
    for (std::size_t m = 0; m <= 8; ++m) {
        values[2 * m] = static_cast<std::uint16_t>(e.factor[6 * m]);
        values[2 * m + 1] = static_cast<std::uint16_t>(e.factor[6 * m + 3]);
    }
    InvertAllInChains(values);
    inverses.slot = {};
    for (std::size_t m = 0; m <= 8; ++m) {
        for (std::size_t second = 0; second < 2; ++second) {
            const std::uint32_t word = values[2 * m + second];
            inverses.slot[InverseSlot(m, second)] = {word | (IdeaZeroMask(word) & 0x10000u),
                                                     static_cast<std::uint16_t>(1u - word), 0};
        }
    }
    common::Wipe(&values, sizeof values);
}

void prepared::ApplyKey(Block block, Key key, bool encrypt) {
    ApplyKeyThenBurn<PrepareEncryptionTable, PrepareInversesInChains, kStackBurn, kStackBurn>(
        block, key, encrypt);
}

}  // namespace kalvex::idea
