// SPDX-License-Identifier: MIT
// model.hpp - a plain, unoptimised model of the fourteen Kalvex exports, used
// only as a test oracle.
//
// Every function has the name and argument list of the export it models and
// takes its arguments the same way:
//  - value arrays (every Key, the SubKeys read by IdeaBlock) are copied first:
//    min(high + 1, needed) elements (none when high < 0), then zeros up to the
//    size the cipher reads;
//  - the highest index of an in-place array (Block, Data, State, the SubKeys
//    written by MakeIdeaKey) is ignored;
//  - counts are signed: Len div 8 whole blocks truncating toward zero, RC4 keys
//    of min(|KeyLen|, 256) bytes (INT32_MIN counts as 256, KeyLen 0 gives an
//    all-zero expanded key), only the low byte of Encrypt counts.
//
// The code follows the ciphers' textbook descriptions step by step (DES one
// bit per byte, IDEA with a branchy multiplication and Euclid's inversion, AES
// byte by byte) so that it shares no representation trick with the library.
#ifndef KALVEX_TESTS_MODEL_HPP
#define KALVEX_TESTS_MODEL_HPP

#include <cstdint>

namespace kalvex::model {

// The argument lists that the block and array exports of every block cipher
// share.
using BlockExport = void(uint8_t* Block, int32_t BlockHigh, const uint8_t* Key, int32_t KeyHigh);
using ArrayExport = void(uint8_t* Data, int32_t DataHigh, const uint8_t* Key, int32_t KeyHigh,
                         int32_t Len);

BlockExport EncodeDES, DecodeDES;
ArrayExport EncodeArrayDES, DecodeArrayDES;

void MakeIdeaKey(const uint8_t* Key, int32_t KeyHigh, uint16_t* SubKeys, int32_t SubKeysHigh,
                 uint32_t Encrypt);
void IdeaBlock(uint8_t* Block, int32_t BlockHigh, const uint16_t* SubKeys, int32_t SubKeysHigh);
BlockExport EncodeIdea, DecodeIdea;
ArrayExport EncodeArrayIdea, DecodeArrayIdea;

void MakeRC4Key(uint8_t* State, int32_t StateHigh, const uint8_t* Key, int32_t KeyHigh,
                int32_t KeyLen);
void CodeRC4(uint8_t* Data, int32_t DataHigh, int32_t Len, uint8_t* State, int32_t StateHigh);

BlockExport EncodeAes, DecodeAes;

// Internal routines of the ciphers, for tests that check the library's own.
uint16_t MultiplyIdeaWord(uint16_t a, uint16_t b);  // modulo 65537, 0 standing for 65536
uint16_t InvertIdeaWord(uint16_t x);                // multiplicative inverse of the above
// The encryption table of the published IDEA schedule (big-endian rotation),
// which the library does not use: for running the published vector.
void MakePublishedIdeaKey(const uint8_t Key[16], uint16_t SubKeys[52]);
// The decryption table that undoes an encryption table (of any 52 words).
void InvertIdeaKey(const uint16_t Encryption[52], uint16_t Decryption[52]);
uint8_t DoubleAesByte(uint8_t x);   // times {02} in GF(2^8)
uint8_t AesSbox(uint8_t x);         // SubBytes of one byte
uint8_t AesInverseSbox(uint8_t x);  // InvSubBytes of one byte
void ExpandAesKey(uint8_t RoundKeys[176], const uint8_t Key[16]);

}  // namespace kalvex::model

#endif
