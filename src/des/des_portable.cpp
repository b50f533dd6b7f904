// Portable DES, word-oriented.
//
// Representation: a 64-bit block or key is a uint64_t read big-endian from its
// 8 bytes, so the standard's bit 1 (the most significant bit of byte 0) is bit
// 63 of the word and bit 64 is bit 0. Every permutation is applied straight
// from the published table with `Permute`: output bit i (counted from 1 at the
// top of an m-bit result) is input bit table[i - 1] (counted from 1 at the top
// of the n-bit input). This is the same selection the standard describes bit
// by bit, only with the bits packed into one word.
#include "des/des.hpp"

#include "common/wipe.hpp"
#include "des/des_tables.hpp"

namespace kalvex::des {
namespace {

template <std::size_t M>
constexpr std::uint64_t Permute(std::uint64_t input, unsigned input_bits,
                                const std::array<std::uint8_t, M>& table) {
    std::uint64_t output = 0;
    for (std::uint8_t source : table) {
        output = (output << 1) | ((input >> (input_bits - source)) & 1u);
    }
    return output;
}

std::uint64_t LoadBigEndian64(std::span<const std::uint8_t, 8> bytes) {
    std::uint64_t word = 0;
    for (std::uint8_t byte : bytes) word = (word << 8) | byte;
    return word;
}

void StoreBigEndian64(std::uint64_t word, std::span<std::uint8_t, 8> bytes) {
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word);
        word >>= 8;
    }
}

// Rotates a 28-bit half of the key schedule left by `shift` positions.
constexpr std::uint32_t RotateLeft28(std::uint32_t half, unsigned shift) {
    return ((half << shift) | (half >> (28 - shift))) & 0x0FFFFFFFu;
}

// The cipher function f(R, K): expand R to 48 bits, add the subkey, pass each
// 6-bit group b1..b6 through its S-box (row 2 b1 + b6, column b2 b3 b4 b5),
// and permute the 32 output bits with P.
std::uint32_t CipherFunction(std::uint32_t right, std::uint64_t subkey) {
    const std::uint64_t expanded = Permute(right, 32, DesExpansion) ^ subkey;
    std::uint32_t substituted = 0;
    for (unsigned box = 0; box < 8; ++box) {
        const unsigned group = static_cast<unsigned>(expanded >> (42 - 6 * box)) & 0x3Fu;
        const unsigned row = ((group >> 4) & 2u) | (group & 1u);
        const unsigned column = (group >> 1) & 0xFu;
        substituted = (substituted << 4) | DesSboxes[64 * box + 16 * row + column];
    }
    return static_cast<std::uint32_t>(Permute(substituted, 32, DesPermutation));
}

// Initial permutation, sixteen rounds with the subkeys in the given order,
// exchanged halves as preoutput, inverse initial permutation.
template <bool kReverseSubkeys>
void TransformBlock(std::span<std::uint8_t, 8> block, const DesKeySchedule& schedule) {
    const std::uint64_t permuted = Permute(LoadBigEndian64(block), 64, DesIp);
    std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(permuted);
    for (std::size_t round = 0; round < 16; ++round) {
        const std::uint64_t subkey = schedule.subkeys[kReverseSubkeys ? 15 - round : round];
        const std::uint32_t next_right = left ^ CipherFunction(right, subkey);
        left = right;
        right = next_right;
    }
    const std::uint64_t preoutput = (static_cast<std::uint64_t>(right) << 32) | left;
    StoreBigEndian64(Permute(preoutput, 64, DesIpInverse), block);
}

}  // namespace

void MakeDesKeySchedule(std::span<const std::uint8_t, kDesKeySize> key, DesKeySchedule& schedule) {
    const std::uint64_t selected = Permute(LoadBigEndian64(key), 64, DesPc1);
    std::uint32_t c = static_cast<std::uint32_t>(selected >> 28) & 0x0FFFFFFFu;
    std::uint32_t d = static_cast<std::uint32_t>(selected) & 0x0FFFFFFFu;
    for (std::size_t n = 0; n < 16; ++n) {
        c = RotateLeft28(c, DesShifts[n]);
        d = RotateLeft28(d, DesShifts[n]);
        schedule.subkeys[n] = Permute((static_cast<std::uint64_t>(c) << 28) | d, 56, DesPc2);
    }
    c = d = 0;
}

void EncryptDesBlock(std::span<std::uint8_t, kDesBlockSize> block, const DesKeySchedule& schedule) {
    TransformBlock<false>(block, schedule);
}

void DecryptDesBlock(std::span<std::uint8_t, kDesBlockSize> block, const DesKeySchedule& schedule) {
    TransformBlock<true>(block, schedule);
}

void EncryptDesBlocks(std::uint8_t* data, std::size_t blocks, const DesKeySchedule& schedule) {
    for (std::size_t b = 0; b < blocks; ++b) {
        EncryptDesBlock(std::span<std::uint8_t, 8>(data + 8 * b, 8), schedule);
    }
}

void DecryptDesBlocks(std::uint8_t* data, std::size_t blocks, const DesKeySchedule& schedule) {
    for (std::size_t b = 0; b < blocks; ++b) {
        DecryptDesBlock(std::span<std::uint8_t, 8>(data + 8 * b, 8), schedule);
    }
}

}  // namespace kalvex::des
