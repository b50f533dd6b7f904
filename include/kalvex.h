/* SPDX-License-Identifier: MIT */
/*
 * kalvex.h - the C interface of the Kalvex cipher library.
 *
 * Every buffer crosses the interface as an "open array": the address of
 * element 0 followed by the highest index (element count minus one, -1 for an
 * empty array) as a signed 32-bit integer.
 *
 *  - In-place arrays (Block, Data, State, the SubKeys written by MakeIdeaKey)
 *    are read and written in the caller's memory. Their highest index is never
 *    looked at: the export or the count argument decides how much is touched.
 *  - Value arrays (every Key, the SubKeys read by IdeaBlock) are copied before
 *    anything is written, and only as far as the cipher reads them; elements
 *    missing from a short array read as zero. The caller's copy is never
 *    written.
 *
 * No export allocates, locks, calls the platform or keeps state between calls.
 * Sizes are the caller's obligation; there are no error results.
 *
 * DES, IDEA, RC4 and ECB coding are legacy: use this library to read and write
 * data made by existing hosts, not for new designs.
 */
#ifndef KALVEX_H
#define KALVEX_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KALVEX_CALL __stdcall
#else
#define KALVEX_CALL
#endif

#if defined(_WIN32)
#if defined(KALVEX_BUILDING)
#define KALVEX_API __declspec(dllexport)
#else
#define KALVEX_API
#endif
#elif defined(KALVEX_BUILDING)
#define KALVEX_API __attribute__((visibility("default")))
#else
#define KALVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* DES (FIPS 46-3). Block: bytes 0..7 replaced by the result. Key: bytes 0..7
 * (parity bits ignored). */
KALVEX_API void KALVEX_CALL EncodeDES(uint8_t *Block, int32_t BlockHigh, const uint8_t *Key,
                                      int32_t KeyHigh);
KALVEX_API void KALVEX_CALL DecodeDES(uint8_t *Block, int32_t BlockHigh, const uint8_t *Key,
                                      int32_t KeyHigh);

/* DES in ECB over the first Len/8 whole blocks of Data (Len/8 truncated toward
 * zero; Len < 8 does nothing). Bytes after the last whole block are untouched. */
KALVEX_API void KALVEX_CALL EncodeArrayDES(uint8_t *Data, int32_t DataHigh, const uint8_t *Key,
                                           int32_t KeyHigh, int32_t Len);
KALVEX_API void KALVEX_CALL DecodeArrayDES(uint8_t *Data, int32_t DataHigh, const uint8_t *Key,
                                           int32_t KeyHigh, int32_t Len);

/* IDEA with this library's key schedule. MakeIdeaKey writes words 0..51 of
 * SubKeys (native byte order): the encryption table when the low byte of
 * Encrypt is nonzero, the decryption table otherwise. Key: bytes 0..15. */
KALVEX_API void KALVEX_CALL MakeIdeaKey(const uint8_t *Key, int32_t KeyHigh, uint16_t *SubKeys,
                                        int32_t SubKeysHigh, uint32_t Encrypt);
/* Runs the IDEA transform on Block bytes 0..7 with SubKeys words 0..51. */
KALVEX_API void KALVEX_CALL IdeaBlock(uint8_t *Block, int32_t BlockHigh, const uint16_t *SubKeys,
                                      int32_t SubKeysHigh);
/* One 8-byte block, encrypted or decrypted under a 16-byte key. */
KALVEX_API void KALVEX_CALL EncodeIdea(uint8_t *Block, int32_t BlockHigh, const uint8_t *Key,
                                       int32_t KeyHigh);
KALVEX_API void KALVEX_CALL DecodeIdea(uint8_t *Block, int32_t BlockHigh, const uint8_t *Key,
                                       int32_t KeyHigh);
/* IDEA in ECB over the first Len/8 whole blocks of Data. */
KALVEX_API void KALVEX_CALL EncodeArrayIdea(uint8_t *Data, int32_t DataHigh, const uint8_t *Key,
                                            int32_t KeyHigh, int32_t Len);
KALVEX_API void KALVEX_CALL DecodeArrayIdea(uint8_t *Data, int32_t DataHigh, const uint8_t *Key,
                                            int32_t KeyHigh, int32_t Len);

/* RC4 key setup: writes State bytes 0..255 from the first min(|KeyLen|, 256)
 * key bytes. KeyLen 0 gives the permutation of an all-zero expanded key. */
KALVEX_API void KALVEX_CALL MakeRC4Key(uint8_t *State, int32_t StateHigh, const uint8_t *Key,
                                       int32_t KeyHigh, int32_t KeyLen);
/* XORs Data bytes 0..Len-1 with RC4 keystream drawn from State, updating State.
 * The stream indices start from zero on every call, so a message must be
 * decoded in the same pieces it was encoded in. */
KALVEX_API void KALVEX_CALL CodeRC4(uint8_t *Data, int32_t DataHigh, int32_t Len, uint8_t *State,
                                    int32_t StateHigh);

/* AES-128 (FIPS 197) on Block bytes 0..15; Key: bytes 0..15 (longer keys are
 * still AES-128). */
KALVEX_API void KALVEX_CALL EncodeAes(uint8_t *Block, int32_t BlockHigh, const uint8_t *Key,
                                      int32_t KeyHigh);
KALVEX_API void KALVEX_CALL DecodeAes(uint8_t *Block, int32_t BlockHigh, const uint8_t *Key,
                                      int32_t KeyHigh);

#ifdef __cplusplus
}
#endif

#endif /* KALVEX_H */
