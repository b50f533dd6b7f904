// SPDX-License-Identifier: MIT
// des_model.cpp - DES exactly as FIPS 46-3 draws it: every value a vector of
// single bits, one byte per bit, numbered from 1 like the standard's tables;
// every permutation one look-up per output bit.
#include <cstdint>

#include "model.hpp"
#include "model_arguments.hpp"

namespace kalvex::model {
namespace {

// FIPS 46-3 tables, entry for entry and row for row as the standard prints
// them.
// clang-format off
constexpr uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10,  2,
    60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6,
    64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1,
    59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5,
    63, 55, 47, 39, 31, 23, 15,  7};

constexpr uint8_t kIPInverse[64] = {
    40,  8, 48, 16, 56, 24, 64, 32,
    39,  7, 47, 15, 55, 23, 63, 31,
    38,  6, 46, 14, 54, 22, 62, 30,
    37,  5, 45, 13, 53, 21, 61, 29,
    36,  4, 44, 12, 52, 20, 60, 28,
    35,  3, 43, 11, 51, 19, 59, 27,
    34,  2, 42, 10, 50, 18, 58, 26,
    33,  1, 41,  9, 49, 17, 57, 25};

constexpr uint8_t kE[48] = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1};

constexpr uint8_t kP[32] = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25};

constexpr uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};

constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each 4 rows of 16 columns.
constexpr uint8_t kS[8][4][16] = {
    {{14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
     { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
     { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
     {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13}},
    {{15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
     { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
     { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
     {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9}},
    {{10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
     {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
     {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
     { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12}},
    {{ 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
     {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
     {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
     { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14}},
    {{ 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
     {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
     { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
     {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3}},
    {{12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
     {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
     { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
     { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13}},
    {{ 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
     {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
     { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
     { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12}},
    {{13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
     { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
     { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
     { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}}};
// clang-format on

// Bit vectors are indexed from 1 as in the standard; entry 0 is unused.
template <int N>
struct Bits {
    uint8_t at[N + 1] = {};
};

// W[i] = V[T[i]] for every entry i of the table.
template <int M, int N>
Bits<M> Select(const uint8_t (&table)[M], const Bits<N>& v) {
    Bits<M> w;
    for (int i = 1; i <= M; ++i) w.at[i] = v.at[table[i - 1]];
    return w;
}

// Bit 8i + j of eight bytes is the bit of byte i with weight 2^(8 - j).
Bits<64> Unpack(const uint8_t bytes[8]) {
    Bits<64> v;
    for (int i = 0; i < 8; ++i)
        for (int j = 1; j <= 8; ++j) v.at[8 * i + j] = (bytes[i] & (0x80 >> (j - 1))) ? 1 : 0;
    return v;
}

void Pack(const Bits<64>& v, uint8_t bytes[8]) {
    for (int i = 0; i < 8; ++i) {
        int byte = 0;
        for (int j = 1; j <= 8; ++j) byte |= v.at[8 * i + j] * (0x80 >> (j - 1));
        bytes[i] = static_cast<uint8_t>(byte);
    }
}

// The key schedule's two 28-bit halves.
struct Schedule {
    Bits<28> c, d;

    explicit Schedule(const Bits<64>& key) {
        Bits<56> cd = Select(kPC1, key);
        for (int i = 1; i <= 28; ++i) {
            c.at[i] = cd.at[i];
            d.at[i] = cd.at[28 + i];
        }
    }

    static void RotateLeft(Bits<28>& h, int s) {
        Bits<28> old = h;
        for (int i = 1; i <= 28; ++i) h.at[i] = old.at[(i - 1 + s) % 28 + 1];
    }

    // Iteration n (1 to 16): shift both halves, then select Kn with PC-2.
    Bits<48> Next(int n) {
        RotateLeft(c, kShifts[n - 1]);
        RotateLeft(d, kShifts[n - 1]);
        Bits<56> cd;
        for (int i = 1; i <= 28; ++i) {
            cd.at[i] = c.at[i];
            cd.at[28 + i] = d.at[i];
        }
        return Select(kPC2, cd);
    }
};

// f(R, K): expand, add the subkey, substitute six bits by four, permute.
Bits<32> F(const Bits<32>& r, const Bits<48>& k) {
    Bits<48> x = Select(kE, r);
    for (int m = 1; m <= 48; ++m) x.at[m] = static_cast<uint8_t>(x.at[m] ^ k.at[m]);
    Bits<32> s;
    for (int box = 1; box <= 8; ++box) {
        const uint8_t* b = &x.at[6 * (box - 1)];  // b[1] .. b[6]
        int row = 2 * b[1] + b[6];
        int col = 8 * b[2] + 4 * b[3] + 2 * b[4] + b[5];
        int v = kS[box - 1][row][col];
        for (int t = 1; t <= 4; ++t) s.at[4 * (box - 1) + t] = (v >> (4 - t)) & 1;
    }
    return Select(kP, s);
}

struct Halves {
    Bits<32> l, r;
};

Halves InitialPermutation(const uint8_t block[8]) {
    Bits<64> ip = Select(kIP, Unpack(block));
    Halves h;
    for (int i = 1; i <= 32; ++i) {
        h.l.at[i] = ip.at[i];
        h.r.at[i] = ip.at[32 + i];
    }
    return h;
}

void Round(Halves& h, const Bits<48>& k) {
    Bits<32> f = F(h.r, k);
    Bits<32> new_r;
    for (int i = 1; i <= 32; ++i) new_r.at[i] = static_cast<uint8_t>(h.l.at[i] ^ f.at[i]);
    h.l = h.r;
    h.r = new_r;
}

// Preoutput R16 L16, then IP^-1, packed into the block.
void FinalPermutation(const Halves& h, uint8_t block[8]) {
    Bits<64> pre;
    for (int i = 1; i <= 32; ++i) {
        pre.at[i] = h.r.at[i];
        pre.at[32 + i] = h.l.at[i];
    }
    Pack(Select(kIPInverse, pre), block);
}

// The sixteen iterations with K1 .. K16, or with K16 .. K1 to decipher: the
// standard's decipherment is the same algorithm with the subkeys reversed.
void DesBlock(uint8_t block[8], const uint8_t* key_array, int32_t key_high, bool decrypt) {
    uint8_t key[8];
    detail::CopyValueArray(key, 8, key_array, key_high);
    Schedule schedule(Unpack(key));
    Bits<48> subkeys[17];  // row n holds Kn
    for (int n = 1; n <= 16; ++n) subkeys[n] = schedule.Next(n);
    Halves h = InitialPermutation(block);
    for (int n = 1; n <= 16; ++n) Round(h, subkeys[decrypt ? 17 - n : n]);
    FinalPermutation(h, block);
}

}  // namespace

void EncodeDES(uint8_t* Block, int32_t /*BlockHigh*/, const uint8_t* Key, int32_t KeyHigh) {
    DesBlock(Block, Key, KeyHigh, false);
}

void DecodeDES(uint8_t* Block, int32_t /*BlockHigh*/, const uint8_t* Key, int32_t KeyHigh) {
    DesBlock(Block, Key, KeyHigh, true);
}

// ECB through the one-block routine; the key goes on uncopied, so each block
// copies it afresh.
void EncodeArrayDES(uint8_t* Data, int32_t /*DataHigh*/, const uint8_t* Key, int32_t KeyHigh,
                    int32_t Len) {
    detail::EachWholeBlock(Data, Len, [&](uint8_t block[8]) { EncodeDES(block, 7, Key, KeyHigh); });
}

void DecodeArrayDES(uint8_t* Data, int32_t /*DataHigh*/, const uint8_t* Key, int32_t KeyHigh,
                    int32_t Len) {
    detail::EachWholeBlock(Data, Len, [&](uint8_t block[8]) { DecodeDES(block, 7, Key, KeyHigh); });
}

}  // namespace kalvex::model
