// SPDX-License-Identifier: MIT
// One block with AVX2: the key schedule, IP and IP^-1 as bit
// gathers on vectors, the rounds on doubled halves (des_table_core.hpp).
//
// Every subkey bit is one key bit, and every bit after IP (or IP^-1) is one
// input bit, so each of these maps is a fixed choice of a source bit for
// every output bit. Thirty-two output bits come out of four instructions:
// the 8 source bytes broadcast to both lanes, a byte shuffle that brings the
// byte holding each output bit's source to that output's byte, an AND with
// the source bit's mask, a compare with the mask (0xFF where the bit was
// set) and a move of the 32 byte signs to a general register. The sixteen
// subkeys cost 128 such instructions and no integer ALU work, which leaves
// the integer units to the rounds; PC-1, the rotations and PC-2 are folded
// into the gathers' constant tables, derived at compile time from the
// published tables (and so checked against them by the backend tests).
//
// Not constant-time: the rounds are table look-ups, like des_table.cpp.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/isa_scope.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"
#include "des/des_backends.hpp"
#include "des/des_bits.hpp"
#include "des/des_tables.hpp"

KALVEX_BEGIN_AVX2

#include "des/des_table_core.hpp"

namespace kalvex::des {
namespace {

// Shuffle control and bit masks that gather 32 output bits: output bit b is
// bit source[b] % 8 of source byte source[b] / 8, or 0 for a negative source.
struct alignas(32) BitGather {
    std::array<std::uint8_t, 32> shuffle;
    std::array<std::uint8_t, 32> mask;
};

constexpr BitGather MakeGather(const std::array<int, 64>& source, unsigned first) {
    BitGather g{};
    for (unsigned b = 0; b < 32; ++b) {
        const int s = source[first + b];
        g.shuffle[b] = s < 0 ? 0x80 : static_cast<std::uint8_t>(s / 8);
        g.mask[b] = s < 0 ? 1 : static_cast<std::uint8_t>(1u << (s % 8));
    }
    return g;
}

// The sources of the 64 output bits of a linear bit map `f` from 64 input
// bits (input bit q: byte q / 8, bit q % 8 of the bytes in memory order).
template <typename F>
constexpr std::array<int, 64> Sources(F f) {
    std::array<int, 64> source{};
    for (int& s : source) s = -1;
    for (int q = 0; q < 64; ++q) {
        const std::uint64_t out = f(q);
        for (unsigned p = 0; p < 64; ++p) {
            if ((out >> p) & 1u) source[p] = q;
        }
    }
    return source;
}

// The big-endian word of 8 bytes in memory order with only bit q set.
constexpr std::uint64_t MemoryBit(int q) { return std::uint64_t{1} << (8 * (7 - q / 8) + q % 8); }

// Subkey words (SubkeyWords) of iteration n + 1, from the key bytes.
constexpr std::array<std::array<BitGather, 2>, 16> kSubkeyGathers = [] {
    std::array<std::array<BitGather, 2>, 16> g{};
    for (std::size_t n = 0; n < 16; ++n) {
        const auto source = Sources([n](int q) {
            const std::uint64_t cd = Permute(MemoryBit(q), 64, DesPc1);
            const unsigned s = kDesCumulativeShifts[n];
            const auto rotate = [s](std::uint64_t h) {
                return ((h << s) | (h >> (28 - s))) & 0x0FFFFFFFu;
            };
            return SubkeyWords(
                Permute((rotate(cd >> 28) << 28) | rotate(cd & 0x0FFFFFFFu), 56, DesPc2));
        });
        g[n] = {MakeGather(source, 0), MakeGather(source, 32)};
    }
    return g;
}();

// IP of the block bytes: the doubled left half (gathers 0, 1) and right half
// (2, 3), each rotated left by 1 first.
constexpr std::array<BitGather, 4> kIpGathers = [] {
    const auto half = [](bool right) {
        return Sources([right](int q) {
            const std::uint64_t ip = Permute(MemoryBit(q), 64, DesIp);
            return Doubled(RotateLeft32(static_cast<std::uint32_t>(right ? ip : ip >> 32), 1));
        });
    };
    const auto l = half(false), r = half(true);
    return std::array<BitGather, 4>{MakeGather(l, 0), MakeGather(l, 32), MakeGather(r, 0),
                                    MakeGather(r, 32)};
}();

// IP^-1 to the output bytes in memory order (bytes 0..3, then 4..7), from
// the word r16 | l16 << 32 of the rotated halves.
constexpr std::array<BitGather, 2> kFpGathers = [] {
    const auto source = Sources([](int q) {
        const std::uint64_t in = std::uint64_t{1} << q;
        const std::uint32_t r16 = RotateLeft32(static_cast<std::uint32_t>(in), 31);
        const std::uint32_t l16 = RotateLeft32(static_cast<std::uint32_t>(in >> 32), 31);
        const std::uint64_t out =
            Permute((static_cast<std::uint64_t>(r16) << 32) | l16, 64, DesIpInverse);
        std::uint64_t memory_order = 0;  // bit 8 i + j: bit j of output byte i
        for (int p = 0; p < 64; ++p) {
            if ((out >> (8 * (7 - p / 8) + p % 8)) & 1u) memory_order |= std::uint64_t{1} << p;
        }
        return memory_order;
    });
    return std::array<BitGather, 2>{MakeGather(source, 0), MakeGather(source, 32)};
}();

inline std::uint32_t Gather(__m256i bytes, const BitGather& g) {
    const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.shuffle.data()));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.mask.data()));
    const __m256i picked = _mm256_and_si256(_mm256_shuffle_epi8(bytes, shuffle), mask);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(picked, mask)));
}

inline std::uint64_t Gather64(__m256i bytes, const BitGather& low, const BitGather& high) {
    return Gather(bytes, low) | (static_cast<std::uint64_t>(Gather(bytes, high)) << 32);
}

inline __m256i Broadcast8(const std::uint8_t* bytes) {
    long long word;
    __builtin_memcpy(&word, bytes, 8);
    return _mm256_set1_epi64x(word);
}

template <Direction kDirection>
void TransformBlock(Block block, Key key) {
    const __m256i key_bytes = Broadcast8(key.data());
    std::array<std::uint64_t, 16> k;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 16; ++i) {
        const auto& g = kSubkeyGathers[SubkeyOfRound(kDirection, i)];
        k[i] = Gather64(key_bytes, g[0], g[1]);
    }
    // The rounds read the subkeys back from `k` (the one copy, which is wiped).
    __asm__("" : "+m"(k));
    const __m256i in = Broadcast8(block.data());
    RoundsOutput out;
    if constexpr (kNarrowRounds) {  // the low words are the rotated halves
        out = NarrowRounds(Gather(in, kIpGathers[0]), Gather(in, kIpGathers[2]), k,
                           [](std::size_t) {});
    } else {
        out = WideRounds(Gather64(in, kIpGathers[0], kIpGathers[1]),
                         Gather64(in, kIpGathers[2], kIpGathers[3]), k, [](std::size_t) {});
    }
    const __m256i pre = _mm256_set1_epi64x(
        static_cast<long long>(out.r16 | (static_cast<std::uint64_t>(out.l16) << 32)));
    const std::uint32_t low = Gather(pre, kFpGathers[0]), high = Gather(pre, kFpGathers[1]);
    __builtin_memcpy(block.data(), &low, 4);
    __builtin_memcpy(block.data() + 4, &high, 4);
    common::Wipe(&k, sizeof k);
}

}  // namespace

// The spills of subkeys and halves (where a target has them).
constexpr common::BurnSite kStackBurn = common::burn_sites::kDesAvx2Block;

void avx2_gather::Encrypt(Block block, Key key) {
    common::RunThenBurnStack<kStackBurn>([&] { TransformBlock<Direction::kEncrypt>(block, key); });
}
void avx2_gather::Decrypt(Block block, Key key) {
    common::RunThenBurnStack<kStackBurn>([&] { TransformBlock<Direction::kDecrypt>(block, key); });
}

}  // namespace kalvex::des

KALVEX_END_ISA
