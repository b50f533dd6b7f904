// Reference DES, straight from the published tables.
//
// Every permutation is applied bit by bit from its table with `Permute` (see
// des_bits.hpp for the word representation): the same selection the standard
// describes, only with the bits packed into one word. It is slow and plain on
// purpose: it is the oracle the fast variants are tested against.
#include "des/des.hpp"

#include "common/wipe.hpp"
#include "des/des_bits.hpp"
#include "des/des_tables.hpp"

namespace kalvex::des {
namespace {

// Rotates a 28-bit half of the key schedule left by `shift` positions.
constexpr std::uint32_t RotateLeft28(std::uint32_t half, unsigned shift) {
    return ((half << shift) | (half >> (28 - shift))) & 0x0FFFFFFFu;
}

// Initial permutation, sixteen rounds with the subkeys in the given order,
// exchanged halves as preoutput, inverse initial permutation.
template <bool kReverseSubkeys>
void TransformBlock(std::span<std::uint8_t, 8> block, const DesKeySchedule& schedule) {
    const std::uint64_t permuted = Permute(LoadBigEndian64(block.data()), 64, DesIp);
    std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(permuted);
    for (std::size_t round = 0; round < 16; ++round) {
        const std::uint64_t subkey = schedule.subkeys[kReverseSubkeys ? 15 - round : round];
        const std::uint32_t next_right = left ^ CipherFunctionByTables(right, subkey);
        left = right;
        right = next_right;
    }
    const std::uint64_t preoutput = (static_cast<std::uint64_t>(right) << 32) | left;
    StoreBigEndian64(Permute(preoutput, 64, DesIpInverse), block.data());
}

}  // namespace

void MakeDesKeySchedule(std::span<const std::uint8_t, kDesKeySize> key, DesKeySchedule& schedule) {
    const std::uint64_t selected = Permute(LoadBigEndian64(key.data()), 64, DesPc1);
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
