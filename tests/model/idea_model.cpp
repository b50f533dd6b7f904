// SPDX-License-Identifier: MIT
// idea_model.cpp - IDEA on 16-bit words with the library's key schedule, whose
// 25-bit rotation reads the 16 key bytes as a little-endian number.
#include <cstdint>

#include "model.hpp"
#include "model_arguments.hpp"

namespace kalvex::model {

// Multiplication modulo the prime 65537, the word 0 standing for 65536. With
// 2^16 = -1 (mod 65537) a product hi * 2^16 + lo is congruent to lo - hi; when
// that is negative, adding 65537 is adding 1 modulo 65536.
uint16_t MultiplyIdeaWord(uint16_t a, uint16_t b) {
    uint32_t p = static_cast<uint32_t>(a) * b;
    if (p != 0) {
        uint32_t lo = p & 0xFFFF;
        uint32_t hi = p >> 16;
        if (hi < lo) return static_cast<uint16_t>(lo - hi);
        return static_cast<uint16_t>(lo - hi + 1);
    }
    // A factor is 0, that is 65536 = -1: the product is 1 minus the other.
    if (a != 0) return static_cast<uint16_t>(1 - a);
    return static_cast<uint16_t>(1 - b);
}

// Extended Euclid on (65537, x), keeping only the coefficients of x; t0
// carries a negative sign, hence the 1 - t0 results.
uint16_t InvertIdeaWord(uint16_t x) {
    if (x <= 1) return x;
    uint32_t xx = x;
    uint32_t t1 = 1;
    uint32_t t0 = 65537u / xx;
    uint32_t y = 65537u % xx;
    if (y == 1) return static_cast<uint16_t>(1 - t0);
    for (;;) {
        uint32_t q = xx / y;
        xx = xx % y;
        t1 = (t1 + q * t0) & 0xFFFF;
        if (xx == 1) return static_cast<uint16_t>(t1);
        q = y / xx;
        y = y % xx;
        t0 = (t0 + q * t1) & 0xFFFF;
        if (y == 1) return static_cast<uint16_t>(1 - t0);
    }
}

namespace {

uint16_t Negate(uint16_t x) { return static_cast<uint16_t>(65536 - x); }

// The working key as a 128-bit little-endian number rotated left by 25 bits:
// 25 = 3 * 8 + 1, so byte i takes byte i - 3 shifted up by one, topped up by
// the high bit of byte i - 4.
void RotateWorkingKey(uint8_t w[16]) {
    uint8_t old[16];
    for (int i = 0; i < 16; ++i) old[i] = w[i];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint8_t>((old[(i + 13) % 16] * 2 + old[(i + 12) % 16] / 128) % 256);
}

uint16_t BigEndianWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] * 256 + p[1]); }

void EncryptionTable(const uint8_t key[16], uint16_t z[52]) {
    uint8_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = key[i];
    for (int g = 0; g < 6; ++g) {
        for (int j = 0; j < 8; ++j) z[8 * g + j] = BigEndianWord(&w[2 * j]);
        RotateWorkingKey(w);
    }
    for (int j = 0; j < 4; ++j) z[48 + j] = BigEndianWord(&w[2 * j]);
}

// The published derivation: rounds in reverse order, multipliers inverted,
// addends negated (and exchanged inside the rounds), mixing keys kept.
void DecryptionTable(uint16_t z[52]) {
    uint16_t e[52];
    for (int i = 0; i < 52; ++i) e[i] = z[i];
    for (int r = 0; r <= 8; ++r) {
        int s = 6 * (8 - r);
        z[6 * r] = InvertIdeaWord(e[s]);
        z[6 * r + 3] = InvertIdeaWord(e[s + 3]);
        if (r == 0 || r == 8) {
            z[6 * r + 1] = Negate(e[s + 1]);
            z[6 * r + 2] = Negate(e[s + 2]);
        } else {
            z[6 * r + 1] = Negate(e[s + 2]);
            z[6 * r + 2] = Negate(e[s + 1]);
        }
        if (r <= 7) {
            z[6 * r + 4] = e[6 * (7 - r) + 4];
            z[6 * r + 5] = e[6 * (7 - r) + 5];
        }
    }
}

uint16_t Add(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a + b); }

void Transform(uint8_t block[8], const uint16_t z[52]) {
    uint16_t x1 = BigEndianWord(&block[0]);
    uint16_t x2 = BigEndianWord(&block[2]);
    uint16_t x3 = BigEndianWord(&block[4]);
    uint16_t x4 = BigEndianWord(&block[6]);
    for (int r = 0; r < 8; ++r) {
        int k = 6 * r;
        x1 = MultiplyIdeaWord(x1, z[k]);
        x2 = Add(x2, z[k + 1]);
        x3 = Add(x3, z[k + 2]);
        x4 = MultiplyIdeaWord(x4, z[k + 3]);
        uint16_t s = MultiplyIdeaWord(static_cast<uint16_t>(x1 ^ x3), z[k + 4]);
        uint16_t t = MultiplyIdeaWord(Add(static_cast<uint16_t>(x2 ^ x4), s), z[k + 5]);
        s = Add(s, t);
        x1 = static_cast<uint16_t>(x1 ^ t);
        x4 = static_cast<uint16_t>(x4 ^ s);
        uint16_t old_x2 = x2;
        x2 = static_cast<uint16_t>(x3 ^ t);
        x3 = static_cast<uint16_t>(old_x2 ^ s);
    }
    uint16_t y[4] = {MultiplyIdeaWord(x1, z[48]), Add(x3, z[49]), Add(x2, z[50]),
                     MultiplyIdeaWord(x4, z[51])};
    for (int i = 0; i < 4; ++i) {
        block[2 * i] = static_cast<uint8_t>(y[i] >> 8);
        block[2 * i + 1] = static_cast<uint8_t>(y[i] & 0xFF);
    }
}

}  // namespace

void MakeIdeaKey(const uint8_t* Key, int32_t KeyHigh, uint16_t* SubKeys, int32_t /*SubKeysHigh*/,
                 uint32_t Encrypt) {
    uint8_t key[16];
    detail::CopyValueArray(key, 16, Key, KeyHigh);
    uint16_t z[52];
    EncryptionTable(key, z);
    if ((Encrypt & 0xFF) == 0) DecryptionTable(z);
    for (int i = 0; i < 52; ++i) SubKeys[i] = z[i];
}

// The published schedule: the key one 128-bit big-endian number (hi:lo), cut
// into eight 16-bit subkeys from the top, then rotated left by 25 bits before
// the next eight.
void MakePublishedIdeaKey(const uint8_t Key[16], uint16_t SubKeys[52]) {
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) hi = hi << 8 | Key[i];
    for (int i = 8; i < 16; ++i) lo = lo << 8 | Key[i];
    for (int n = 0; n < 52; n += 8) {
        for (int j = 0; j < 8 && n + j < 52; ++j) {
            const uint64_t half = j < 4 ? hi : lo;
            SubKeys[n + j] = static_cast<uint16_t>(half >> (48 - 16 * (j % 4)));
        }
        const uint64_t new_hi = hi << 25 | lo >> 39, new_lo = lo << 25 | hi >> 39;
        hi = new_hi;
        lo = new_lo;
    }
}

void InvertIdeaKey(const uint16_t Encryption[52], uint16_t Decryption[52]) {
    uint16_t z[52];
    for (int i = 0; i < 52; ++i) z[i] = Encryption[i];
    DecryptionTable(z);
    for (int i = 0; i < 52; ++i) Decryption[i] = z[i];
}

void IdeaBlock(uint8_t* Block, int32_t /*BlockHigh*/, const uint16_t* SubKeys,
               int32_t SubKeysHigh) {
    uint16_t z[52];
    detail::CopyValueArray(z, 52, SubKeys, SubKeysHigh);
    Transform(Block, z);
}

void EncodeIdea(uint8_t* Block, int32_t BlockHigh, const uint8_t* Key, int32_t KeyHigh) {
    uint16_t z[52];
    MakeIdeaKey(Key, KeyHigh, z, 51, 1);
    IdeaBlock(Block, BlockHigh, z, 51);
}

void DecodeIdea(uint8_t* Block, int32_t BlockHigh, const uint8_t* Key, int32_t KeyHigh) {
    uint16_t z[52];
    MakeIdeaKey(Key, KeyHigh, z, 51, 0);
    IdeaBlock(Block, BlockHigh, z, 51);
}

namespace {

// The table is made before Len is looked at, so a key inside Data is read
// whole before any block changes.
void ArrayIdea(uint32_t encrypt, uint8_t* data, const uint8_t* key, int32_t key_high, int32_t len) {
    uint16_t z[52];
    MakeIdeaKey(key, key_high, z, 51, encrypt);
    detail::EachWholeBlock(data, len, [&](uint8_t block[8]) { IdeaBlock(block, 7, z, 51); });
}

}  // namespace

void EncodeArrayIdea(uint8_t* Data, int32_t /*DataHigh*/, const uint8_t* Key, int32_t KeyHigh,
                     int32_t Len) {
    ArrayIdea(1, Data, Key, KeyHigh, Len);
}

void DecodeArrayIdea(uint8_t* Data, int32_t /*DataHigh*/, const uint8_t* Key, int32_t KeyHigh,
                     int32_t Len) {
    ArrayIdea(0, Data, Key, KeyHigh, Len);
}

}  // namespace kalvex::model
