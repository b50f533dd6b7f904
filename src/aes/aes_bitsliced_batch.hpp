// SPDX-License-Identifier: MIT
// AES-128 bit-sliced over a batch of blocks: the rounds written once over a
// slicing, a type that says how a batch of blocks lies in eight bit planes
// and how the state's rows and columns move there. The portable backend
// (aes_bitsliced.cpp) slices into 64- or 32-bit integers, four or two
// blocks a batch; a vector backend slices into its registers.
//
// A slicing S provides:
//   Word                    one bit plane of the batch
//   kBlocks                 the blocks a batch holds
//   Load(bytes), Store      kBlocks consecutive blocks to planes and back
//   Positions(bits)         a plane whose lanes of state byte p are all set
//                           where bit p of `bits` is, in every block (a round
//                           key bit, the same for the whole batch)
//   Ones()                  every lane set
//   ShiftRows, InvShiftRows on one plane
//   RotateRows1, 2          row r of every column takes row r + 1 (r + 2)
//
// Nothing indexes memory and nothing branches on the key or the data, for
// any slicing whose operations do neither.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "aes/aes_backends.hpp"
#include "aes/aes_sbox_circuits.hpp"
#include "common/open_array.hpp"
#include "common/wipe.hpp"

#if defined(__clang__)
#define KALVEX_AES_UNROLL_PLANES _Pragma("clang loop unroll(full)")
#elif defined(__GNUC__)
#define KALVEX_AES_UNROLL_PLANES _Pragma("GCC unroll 8")
#else
#define KALVEX_AES_UNROLL_PLANES
#endif

namespace kalvex::aes::bitsliced {

// The eleven round keys of AES-128 as bit planes of one block: bit p of
// planes[n][b] is bit b of byte p of round key n. Computed on planes
// (aes_bitsliced.cpp), with no table and no branch.
struct RoundKeyPlanes {
    std::uint16_t planes[11][8];
};
void ExpandKeyPlanes(Key key, RoundKeyPlanes& out);

namespace batch {

template <typename W>
using Planes = circuits::Planes<W>;

// Times {02}: bit 7 goes out and comes back as x^4 + x^3 + x + 1.
template <typename W>
inline Planes<W> Double(const Planes<W>& t) {
    return {t[7], t[0] ^ t[7], t[1], t[2] ^ t[7], t[3] ^ t[7], t[4], t[5], t[6]};
}

// 2 a_r + 3 a_{r+1} + a_{r+2} + a_{r+3} = 2 t_r + a_{r+1} + t_{r+2},
// t_r = a_r + a_{r+1}. `Rows` gives the rotations of the rows in a column.
template <typename Rows, typename W>
inline Planes<W> MixColumns(const Planes<W>& a) {
    Planes<W> a1, t;
    KALVEX_AES_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) {
        a1[b] = Rows::RotateRows1(a[b]);
        t[b] = a[b] ^ a1[b];
    }
    const Planes<W> t2 = Double(t);
    Planes<W> out;
    KALVEX_AES_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) out[b] = t2[b] ^ a1[b] ^ Rows::RotateRows2(t[b]);
    return out;
}

// InvMixColumns = MixColumns after a_r += 4 (a_r + a_{r+2}).
template <typename Rows, typename W>
inline Planes<W> InvMixColumns(Planes<W> a) {
    Planes<W> d;
    KALVEX_AES_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) d[b] = a[b] ^ Rows::RotateRows2(a[b]);
    const Planes<W> q = Double(Double(d));
    KALVEX_AES_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) a[b] ^= q[b];
    return MixColumns<Rows>(a);
}

// The round keys spread over every block of a batch.
template <typename S>
struct Schedule {
    Planes<typename S::Word> key[11];
};

template <typename S>
inline void Spread(const RoundKeyPlanes& keys, Schedule<S>& out) {
    for (std::size_t n = 0; n < 11; ++n) {
        for (std::size_t b = 0; b < 8; ++b) out.key[n][b] = S::Positions(keys.planes[n][b]);
    }
}

template <typename S>
inline void AddRoundKey(Planes<typename S::Word>& s, const Planes<typename S::Word>& key) {
    KALVEX_AES_UNROLL_PLANES
    for (std::size_t b = 0; b < 8; ++b) s[b] ^= key[b];
}

// S::kBlocks blocks at `bytes`, in place.
template <typename S>
inline void EncryptBatch(std::uint8_t* bytes, const Schedule<S>& schedule) {
    using W = typename S::Word;
    Planes<W> s = S::Load(bytes);
    AddRoundKey<S>(s, schedule.key[0]);
    for (std::size_t n = 1; n <= 10; ++n) {
        s = circuits::SubBytes<W>(s, S::Ones());
        KALVEX_AES_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) s[b] = S::ShiftRows(s[b]);
        if (n < 10) s = MixColumns<S>(s);
        AddRoundKey<S>(s, schedule.key[n]);
    }
    S::Store(s, bytes);
}

template <typename S>
inline void DecryptBatch(std::uint8_t* bytes, const Schedule<S>& schedule) {
    using W = typename S::Word;
    Planes<W> s = S::Load(bytes);
    AddRoundKey<S>(s, schedule.key[10]);
    for (std::size_t n = 10; n-- > 0;) {
        KALVEX_AES_UNROLL_PLANES
        for (std::size_t b = 0; b < 8; ++b) s[b] = S::InvShiftRows(s[b]);
        s = circuits::InvSubBytes<W>(s, S::Ones());
        AddRoundKey<S>(s, schedule.key[n]);
        if (n > 0) s = InvMixColumns<S>(s);
    }
    S::Store(s, bytes);
}

// One batch a call: inlined into the loop of CodeBlocks it competes with the
// loop's values for registers.
template <typename S, bool kEncrypt>
__attribute__((noinline)) void CodeBatch(std::uint8_t* bytes, const Schedule<S>& schedule) {
    if constexpr (kEncrypt) {
        EncryptBatch<S>(bytes, schedule);
    } else {
        DecryptBatch<S>(bytes, schedule);
    }
}

// ECB over `blocks` blocks at `data`: the key expanded (and spread) once,
// the whole batches in place, the blocks after them in a zero-filled batch of
// their own. The schedule and that batch are wiped; the caller burns the
// stack.
template <typename S, bool kEncrypt>
void CodeBlocks(std::uint8_t* data, std::size_t blocks, Key key) {
    constexpr std::size_t kBatchBytes = kBlockSize * S::kBlocks;
    Schedule<S> schedule;
    RoundKeyPlanes keys;
    ExpandKeyPlanes(key, keys);
    Spread(keys, schedule);
    common::Wipe(&keys, sizeof(keys));
    const std::size_t whole = blocks / S::kBlocks;
    for (std::size_t n = 0; n < whole; ++n)
        CodeBatch<S, kEncrypt>(data + kBatchBytes * n, schedule);
    if (const std::size_t rest = kBlockSize * (blocks % S::kBlocks); rest != 0) {
        std::uint8_t* const tail = data + kBatchBytes * whole;
        // Copied by the library's own loops: no call of the C library.
        alignas(16) std::uint8_t partial[kBatchBytes];
        common::Wipe(partial, sizeof(partial));
        common::CopyBytes(partial, tail, rest);
        CodeBatch<S, kEncrypt>(partial, schedule);
        common::CopyBytes(tail, partial, rest);
        common::Wipe(partial, sizeof(partial));
    }
    common::Wipe(&schedule, sizeof(schedule));
}

}  // namespace batch
}  // namespace kalvex::aes::bitsliced
