// Portable IDEA.
//
// Arithmetic. Words are multiplied modulo the prime 65537 with 0 standing for
// 65536 (= -1 mod 65537). We map 0 to 65536, form the exact product P (at most
// 2^32, so it needs 64 bits) and reduce with 2^16 = -1: P = hi * 2^16 + lo is
// congruent to lo - hi, which lies in (-65537, 65536); adding 65537 when it is
// negative gives the residue, and 65536 is written back as 0. Everything is
// done with masks instead of branches, so the time does not depend on the
// words (no data-dependent branch or table index anywhere in this file).
//
// Inversion uses Fermat: x^(p-2) = x^65535 is the inverse of x modulo p, and
// 0 (= -1) maps to (-1)^65535 = -1 = 0 as required. 65535 = 2^16 - 1, so the
// power is built as x^(2^16 - 1) by the chain x^(2^k - 1): fixed work, no
// division, no branch.
//
// Key schedule. The working key W[0..15] gives eight big-endian words per
// group; between groups it is rotated left by 25 bits as a 128-bit number read
// little-endian (W[0] least significant). That byte order is what sets this
// schedule apart from the published one.
#include "common/wipe.hpp"
#include "idea/idea.hpp"

namespace kalvex::idea {
namespace {

// All-ones when `value` is 0, else 0 (value < 2^32).
constexpr std::uint32_t MaskIfZero(std::uint32_t value) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) - 1) >> 32);
}

void RotateWorkingKey(std::array<std::uint8_t, 16>& w) {
    std::array<std::uint8_t, 16> old = w;
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = static_cast<std::uint8_t>((old[(i + 13) % 16] << 1) | (old[(i + 12) % 16] >> 7));
    }
    common::SecureWipeObject(old);
}

}  // namespace

std::uint16_t MultiplyIdeaWord(std::uint16_t a, std::uint16_t b) {
    const std::uint64_t x = a | (MaskIfZero(a) & 0x10000u);
    const std::uint64_t y = b | (MaskIfZero(b) & 0x10000u);
    const std::uint64_t product = x * y;
    const std::int64_t difference =
        static_cast<std::int64_t>(product & 0xFFFFu) - static_cast<std::int64_t>(product >> 16);
    // difference >> 63 is all ones exactly when the difference is negative.
    const std::int64_t residue = difference + ((difference >> 63) & 65537);
    return static_cast<std::uint16_t>(residue);
}

std::uint16_t InvertIdeaWord(std::uint16_t x) {
    // power holds x^(2^k - 1); doubling k: x^(2^2k - 1) = (x^(2^k - 1))^(2^k) * x^(2^k - 1).
    std::uint16_t power = x;
    for (unsigned k = 1; k < 16; k *= 2) {
        std::uint16_t shifted = power;
        for (unsigned s = 0; s < k; ++s) shifted = MultiplyIdeaWord(shifted, shifted);
        power = MultiplyIdeaWord(shifted, power);
    }
    return power;
}

void MakeIdeaEncryptionKey(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table) {
    std::array<std::uint8_t, 16> w;
    common::WipeOnExit wipe_w(w);
    for (std::size_t i = 0; i < 16; ++i) w[i] = key[i];
    for (std::size_t position = 0; position < kIdeaSubKeyCount; position += 8) {
        for (std::size_t j = 0; j < 8 && position + j < kIdeaSubKeyCount; ++j) {
            table[position + j] = static_cast<std::uint16_t>((w[2 * j] << 8) | w[2 * j + 1]);
        }
        RotateWorkingKey(w);
    }
}

void InvertIdeaKey(const IdeaSubKeys& e, IdeaSubKeys& d) {
    for (std::size_t r = 0; r <= 8; ++r) {
        const std::size_t s = 6 * (8 - r);
        const bool outer = r == 0 || r == 8;
        d[6 * r] = InvertIdeaWord(e[s]);
        d[6 * r + 3] = InvertIdeaWord(e[s + 3]);
        // The additive subkeys change places in the inner rounds, because the
        // round exchanges X2 and X3 and the output transformation undoes that.
        d[6 * r + 1] = static_cast<std::uint16_t>(0u - e[outer ? s + 1 : s + 2]);
        d[6 * r + 2] = static_cast<std::uint16_t>(0u - e[outer ? s + 2 : s + 1]);
        if (r < 8) {
            d[6 * r + 4] = e[6 * (7 - r) + 4];
            d[6 * r + 5] = e[6 * (7 - r) + 5];
        }
    }
}

void MakeIdeaKey(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                 bool encrypt) {
    if (encrypt) {
        MakeIdeaEncryptionKey(key, table);
        return;
    }
    IdeaSubKeys encryption;
    common::WipeOnExit wipe_encryption(encryption);
    MakeIdeaEncryptionKey(key, encryption);
    InvertIdeaKey(encryption, table);
}

void IdeaBlock(std::span<std::uint8_t, kIdeaBlockSize> block, const IdeaSubKeys& z) {
    auto word = [&](std::size_t i) {
        return static_cast<std::uint16_t>((block[2 * i] << 8) | block[2 * i + 1]);
    };
    std::uint16_t x1 = word(0), x2 = word(1), x3 = word(2), x4 = word(3);
    for (std::size_t k = 0; k < 48; k += 6) {
        x1 = MultiplyIdeaWord(x1, z[k]);
        x2 = static_cast<std::uint16_t>(x2 + z[k + 1]);
        x3 = static_cast<std::uint16_t>(x3 + z[k + 2]);
        x4 = MultiplyIdeaWord(x4, z[k + 3]);
        std::uint16_t s = MultiplyIdeaWord(x1 ^ x3, z[k + 4]);
        const std::uint16_t t = MultiplyIdeaWord(static_cast<std::uint16_t>((x2 ^ x4) + s), z[k + 5]);
        s = static_cast<std::uint16_t>(s + t);
        x1 ^= t;
        x4 ^= s;
        const std::uint16_t new_x2 = x3 ^ t;
        x3 = x2 ^ s;
        x2 = new_x2;
    }
    const std::uint16_t y[4] = {
        MultiplyIdeaWord(x1, z[48]), static_cast<std::uint16_t>(x3 + z[49]),
        static_cast<std::uint16_t>(x2 + z[50]), MultiplyIdeaWord(x4, z[51])};
    for (std::size_t i = 0; i < 4; ++i) {
        block[2 * i] = static_cast<std::uint8_t>(y[i] >> 8);
        block[2 * i + 1] = static_cast<std::uint8_t>(y[i]);
    }
}

void IdeaBlocks(std::uint8_t* data, std::size_t blocks, const IdeaSubKeys& table) {
    for (std::size_t b = 0; b < blocks; ++b) {
        IdeaBlock(std::span<std::uint8_t, 8>(data + 8 * b, 8), table);
    }
}

void CodeIdeaBlock(std::span<std::uint8_t, kIdeaBlockSize> block,
                   std::span<const std::uint8_t, kIdeaKeySize> key, bool encrypt) {
    IdeaSubKeys table;
    common::WipeOnExit wipe_table(table);
    MakeIdeaKey(key, table, encrypt);
    IdeaBlock(block, table);
}

}  // namespace kalvex::idea
