// SPDX-License-Identifier: MIT
// Bit-sliced AES-128 with WebAssembly SIMD: eight blocks a batch, the rounds
// of aes_bitsliced_batch.hpp on v128 planes. Byte p of plane b holds bit b of
// byte p of the eight blocks (bit k from block k), so every move of the
// state's bytes (ShiftRows, the rotations of MixColumns) is one byte shuffle
// of each plane, and the circuit's gates are one v128 instruction each. Built
// only in the WebAssembly build, with -msimd128; a module that holds it needs
// an engine with SIMD (every current browser and Node), which checks that
// when it loads the module.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "aes/aes_backends.hpp"
#include "aes/aes_bitsliced_batch.hpp"
#include "common/stack_burn.hpp"

namespace kalvex::aes::simd128_bitsliced {
namespace {

namespace batch = bitsliced::batch;

struct Simd128Slicing {
    using Word = v128_t;
    static constexpr std::size_t kBlocks = 8;

    // Byte 4c + r takes byte 4(c + r) + r (ShiftRows), 4(c - r) + r (its
    // inverse), 4c + r + 1 and 4c + r + 2 (the rows of a column).
    static Word ShiftRows(Word p) {
        return wasm_i8x16_shuffle(p, p, 0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11);
    }
    static Word InvShiftRows(Word p) {
        return wasm_i8x16_shuffle(p, p, 0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3);
    }
    static Word RotateRows1(Word v) {
        return wasm_i8x16_shuffle(v, v, 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    }
    static Word RotateRows2(Word v) {
        return wasm_i8x16_shuffle(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    }
    static Word Ones() { return wasm_i32x4_splat(-1); }

    // Byte p all ones where bit p of `bits` is set: each byte of the 16 bits
    // copied to eight bytes, one bit tested in each.
    static Word Positions(std::uint16_t bits) {
        const Word word = wasm_i16x8_splat(static_cast<std::int16_t>(bits));
        const Word bytes =
            wasm_i8x16_shuffle(word, word, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
        const Word select =
            wasm_i8x16_make(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        return wasm_i8x16_eq(wasm_v128_and(bytes, select), select);
    }

    // Block n loaded as word n; exchanging bit k of the word's number with
    // bit k of the bit's place in its byte (k = 0, 1, 2) makes word b plane
    // b, byte p's bit k from block k.
    static void Exchange(batch::Planes<Word>& w) {
        const Word masks[3] = {wasm_i8x16_splat(0x55), wasm_i8x16_splat(0x33),
                               wasm_i8x16_splat(0x0f)};
        KALVEX_AES_UNROLL_PLANES
        for (unsigned k = 0; k < 3; ++k) {
            KALVEX_AES_UNROLL_PLANES
            for (unsigned n = 0; n < 8; ++n) {
                if (n & (1u << k)) continue;
                const Word t = wasm_v128_and(
                    wasm_v128_xor(wasm_u64x2_shr(w[n], 1u << k), w[n | 1u << k]), masks[k]);
                w[n | 1u << k] = wasm_v128_xor(w[n | 1u << k], t);
                w[n] = wasm_v128_xor(w[n], wasm_i64x2_shl(t, 1u << k));
            }
        }
    }
    static batch::Planes<Word> Load(const std::uint8_t* bytes) {
        batch::Planes<Word> w;
        KALVEX_AES_UNROLL_PLANES
        for (unsigned n = 0; n < 8; ++n) w[n] = wasm_v128_load(bytes + kBlockSize * n);
        Exchange(w);
        return w;
    }
    static void Store(batch::Planes<Word> w, std::uint8_t* bytes) {
        Exchange(w);
        KALVEX_AES_UNROLL_PLANES
        for (unsigned n = 0; n < 8; ++n) wasm_v128_store(bytes + kBlockSize * n, w[n]);
    }
};

// The same frames as the portable batches: the site of their burn.
constexpr common::BurnSite kStackBurn = common::burn_sites::kAesBitslicedArray;

template <bool kEncrypt>
void BatchesThenBurn(std::uint8_t* data, std::size_t blocks, Key key) {
    if (blocks == 0) return;
    common::RunThenBurnStack<kStackBurn>(
        [&] { batch::CodeBlocks<Simd128Slicing, kEncrypt>(data, blocks, key); });
}

}  // namespace

KALVEX_AES_ARRAY_FUNCTIONS(BatchesThenBurn)

}  // namespace kalvex::aes::simd128_bitsliced
