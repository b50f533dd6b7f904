// SPDX-License-Identifier: MIT
// aes_model.cpp - AES-128 byte by byte: the state is the block itself, byte i
// in row i mod 4 and column i div 4; every field multiplication is a chain of
// doublings, and the S-boxes are computed from their definition rather than
// copied, so that the published tables the library carries are checked
// against something other than themselves.
#include <cstdint>

#include "model.hpp"
#include "model_arguments.hpp"

namespace kalvex::model {
namespace {

// Times {02} in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1: shift, and fold the
// bit that falls out back in as 0x1b.
constexpr uint8_t Double(uint8_t x) {
    uint8_t shifted = static_cast<uint8_t>((x << 1) & 0xFF);
    return (x & 0x80) ? static_cast<uint8_t>(shifted ^ 0x1b) : shifted;
}

// a times b as the sum of a {02}^i over the set bits i of b.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b = static_cast<uint8_t>(b >> 1), a = Double(a))
        if (b & 1) product = static_cast<uint8_t>(product ^ a);
    return product;
}

// The S-box from its definition: the multiplicative inverse x^254 (x^255 = 1
// for every x other than 0, and 0^254 = 0, the value the S-box takes for the
// inverse of 0), as x^2 x^4 x^8 ... x^128, then the affine map: bit i of the
// result is bit i of 0x63 plus bits i, i+4, i+5, i+6 and i+7 (mod 8) of the
// inverse. The inverse S-box is the inverse permutation.
struct Sboxes {
    uint8_t forward[256] = {};
    uint8_t inverse[256] = {};
};

constexpr Sboxes DeriveSboxes() {
    Sboxes boxes;
    for (int x = 0; x < 256; ++x) {
        uint8_t b = 1, square = static_cast<uint8_t>(x);
        for (int k = 1; k <= 7; ++k) {
            square = Multiply(square, square);
            b = Multiply(b, square);
        }
        int s = 0;
        for (int i = 0; i < 8; ++i) {
            int bit = (0x63 >> i) ^ (b >> i) ^ (b >> (i + 4) % 8) ^ (b >> (i + 5) % 8) ^
                      (b >> (i + 6) % 8) ^ (b >> (i + 7) % 8);
            s |= (bit & 1) << i;
        }
        boxes.forward[x] = static_cast<uint8_t>(s);
        boxes.inverse[s] = static_cast<uint8_t>(x);
    }
    return boxes;
}

constexpr Sboxes kBoxes = DeriveSboxes();
constexpr const uint8_t (&kSbox)[256] = kBoxes.forward;
constexpr const uint8_t (&kInvSbox)[256] = kBoxes.inverse;

// Slot i holds the first byte of the round constant of round key i.
constexpr uint8_t kRcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Column c of row r takes the byte of column (c + r) mod 4 when encrypting,
// of column (c - r) mod 4 when decrypting.
int ShiftSource(int d) { return 4 * ((d / 4 + d % 4) % 4) + d % 4; }
int InvShiftSource(int d) { return 4 * ((d / 4 + 4 - d % 4) % 4) + d % 4; }

// AddRoundKey, SubBytes and ShiftRows in one pass; the round key is added at
// the source position since it comes before the move.
void EncryptPass(uint8_t state[16], const uint8_t* round_key) {
    uint8_t old[16];
    for (int i = 0; i < 16; ++i) old[i] = state[i];
    for (int d = 0; d < 16; ++d) {
        int s = ShiftSource(d);
        state[d] = kSbox[old[s] ^ round_key[s]];
    }
}

// InvShiftRows, InvSubBytes and AddRoundKey; the key comes after the move.
void DecryptPass(uint8_t state[16], const uint8_t* round_key) {
    uint8_t old[16];
    for (int i = 0; i < 16; ++i) old[i] = state[i];
    for (int d = 0; d < 16; ++d)
        state[d] = static_cast<uint8_t>(kInvSbox[old[InvShiftSource(d)]] ^ round_key[d]);
}

// 2a0 + 3a1 + a2 + a3 written as a0 + t + 2(a0 + a1), t the column's sum.
void MixColumns(uint8_t state[16]) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* a = &state[4 * c];
        uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        uint8_t t = static_cast<uint8_t>(a0 ^ a1 ^ a2 ^ a3);
        a[0] = static_cast<uint8_t>(a0 ^ t ^ Double(static_cast<uint8_t>(a0 ^ a1)));
        a[1] = static_cast<uint8_t>(a1 ^ t ^ Double(static_cast<uint8_t>(a1 ^ a2)));
        a[2] = static_cast<uint8_t>(a2 ^ t ^ Double(static_cast<uint8_t>(a2 ^ a3)));
        a[3] = static_cast<uint8_t>(a3 ^ t ^ Double(static_cast<uint8_t>(a3 ^ a0)));
    }
}

// InvMixColumns = MixColumns after multiplying each column by {04}x^2 + {05}.
void InvMixColumns(uint8_t state[16]) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* a = &state[4 * c];
        uint8_t u = Double(Double(static_cast<uint8_t>(a[0] ^ a[2])));
        uint8_t v = Double(Double(static_cast<uint8_t>(a[1] ^ a[3])));
        a[0] = static_cast<uint8_t>(a[0] ^ u);
        a[2] = static_cast<uint8_t>(a[2] ^ u);
        a[1] = static_cast<uint8_t>(a[1] ^ v);
        a[3] = static_cast<uint8_t>(a[3] ^ v);
    }
    MixColumns(state);
}

void EncryptBlock(uint8_t state[16], const uint8_t rk[176]) {
    for (int n = 0; n <= 8; ++n) {
        EncryptPass(state, &rk[16 * n]);
        MixColumns(state);
    }
    EncryptPass(state, &rk[16 * 9]);
    for (int p = 0; p < 16; ++p) state[p] = static_cast<uint8_t>(state[p] ^ rk[160 + p]);
}

void DecryptBlock(uint8_t state[16], const uint8_t rk[176]) {
    for (int p = 0; p < 16; ++p) state[p] = static_cast<uint8_t>(state[p] ^ rk[160 + p]);
    DecryptPass(state, &rk[16 * 9]);
    for (int n = 8; n >= 0; --n) {
        InvMixColumns(state);
        DecryptPass(state, &rk[16 * n]);
    }
}

}  // namespace

uint8_t DoubleAesByte(uint8_t x) { return Double(x); }

uint8_t AesSbox(uint8_t x) { return kSbox[x]; }

uint8_t AesInverseSbox(uint8_t x) { return kInvSbox[x]; }

void ExpandAesKey(uint8_t RoundKeys[176], const uint8_t Key[16]) {
    for (int k = 0; k < 16; ++k) RoundKeys[k] = Key[k];
    for (int i = 1; i <= 10; ++i) {
        const uint8_t* p = &RoundKeys[16 * (i - 1)];
        uint8_t* n = &RoundKeys[16 * i];
        n[0] = static_cast<uint8_t>(p[0] ^ kSbox[p[13]] ^ kRcon[i]);
        n[1] = static_cast<uint8_t>(p[1] ^ kSbox[p[14]]);
        n[2] = static_cast<uint8_t>(p[2] ^ kSbox[p[15]]);
        n[3] = static_cast<uint8_t>(p[3] ^ kSbox[p[12]]);
        for (int j = 0; j < 12; ++j) n[j + 4] = static_cast<uint8_t>(p[j + 4] ^ n[j]);
    }
}

namespace {

// The key copied as a value array and expanded, then the block coded with
// the round keys.
void AesBlock(uint8_t* block, const uint8_t* key_array, int32_t key_high, bool decrypt) {
    uint8_t key[16];
    detail::CopyValueArray(key, 16, key_array, key_high);
    uint8_t rk[176];
    ExpandAesKey(rk, key);
    (decrypt ? DecryptBlock : EncryptBlock)(block, rk);
}

}  // namespace

void EncodeAes(uint8_t* Block, int32_t /*BlockHigh*/, const uint8_t* Key, int32_t KeyHigh) {
    AesBlock(Block, Key, KeyHigh, false);
}

void DecodeAes(uint8_t* Block, int32_t /*BlockHigh*/, const uint8_t* Key, int32_t KeyHigh) {
    AesBlock(Block, Key, KeyHigh, true);
}

}  // namespace kalvex::model
