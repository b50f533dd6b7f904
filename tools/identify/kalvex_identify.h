/* SPDX-License-Identifier: MIT */
/* kalvex_identify.h - which cipher, key and RC4 pieces a coded file was made
 * with, found from a list of candidate keys.
 *
 * A C interface, so that the command-line tool, the Python package (through
 * ctypes) and a WebAssembly build can share one implementation. It calls the
 * Kalvex library only through its exports and uses no operating-system
 * service: the caller hands over the bytes and the keys.
 *
 * Every key is tried with every cipher its length allows: DES with its first
 * 8 bytes (keys of 8 bytes or more), IDEA and AES-128 with its first 16 (keys
 * of 16 bytes or more), RC4 with the whole key (1 to 256 bytes). A sample of
 * the data is decoded under each and scored in bits of evidence that it is
 * not random bytes: a score of s bits is reached by random bytes with a
 * probability below 2^-s. Candidates from KALVEX_IDENTIFY_PLAUSIBLE_BITS up
 * are matches. For RC4 the data may have been coded in several CodeRC4 calls
 * (each restarts the stream indices on the permutation the previous one
 * left): the lengths of those calls are found and reported. */
#ifndef KALVEX_IDENTIFY_H
#define KALVEX_IDENTIFY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KALVEX_IDENTIFY_API __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define KALVEX_IDENTIFY_API __attribute__((visibility("default")))
#else
#define KALVEX_IDENTIFY_API
#endif

enum {
    KALVEX_IDENTIFY_DES = 0,
    KALVEX_IDENTIFY_IDEA = 1,
    KALVEX_IDENTIFY_AES = 2,
    KALVEX_IDENTIFY_RC4 = 3
};

/* The sample decoded under every candidate when the caller gives 0. */
#define KALVEX_IDENTIFY_DEFAULT_SAMPLE 65536u
/* The score from which a candidate is a match. */
#define KALVEX_IDENTIFY_PLAUSIBLE_BITS 32.0

typedef struct kalvex_identify_match {
    int cipher;             /* KALVEX_IDENTIFY_DES ... */
    size_t key_index;       /* which of the keys given */
    double score;           /* bits of evidence */
    size_t piece_count;     /* RC4: the CodeRC4 calls; 1 for the other ciphers */
    const uint64_t* pieces; /* their lengths, adding up to the data's size */
    const char* kind;       /* what the plaintext looks like ("PNG image", "CSV text, UTF-8") */
    size_t clear_tail;      /* DES, IDEA, AES: the bytes after the last whole block, never coded */
    const uint8_t* plaintext; /* the decoded sample */
    size_t plaintext_size;
} kalvex_identify_match;

typedef struct kalvex_identify_result kalvex_identify_result;

/* Tries every key on data[0, size). The keys lie one after another in `keys`,
 * key k having key_sizes[k] bytes. `sample`: how many bytes from the start are
 * decoded and scored (0: KALVEX_IDENTIFY_DEFAULT_SAMPLE); the RC4 pieces are
 * followed through the whole data. Returns the matches, best first (null only
 * when memory runs out); free it with kalvex_identify_free. */
KALVEX_IDENTIFY_API kalvex_identify_result* kalvex_identify_run(const uint8_t* data, size_t size,
                                                                const uint8_t* keys,
                                                                const size_t* key_sizes,
                                                                size_t key_count, size_t sample);

KALVEX_IDENTIFY_API size_t kalvex_identify_count(const kalvex_identify_result* result);

/* Fills *match with match `index` (0 is the best); returns 0 if there is no
 * such match. The pointers stay valid until the result is freed. */
KALVEX_IDENTIFY_API int kalvex_identify_get(const kalvex_identify_result* result, size_t index,
                                            kalvex_identify_match* match);

/* Wipes the plaintexts and frees the result. */
KALVEX_IDENTIFY_API void kalvex_identify_free(kalvex_identify_result* result);

/* The score of data[0, size) as plaintext, in bits of evidence. */
KALVEX_IDENTIFY_API double kalvex_identify_score(const uint8_t* data, size_t size);

/* Nonzero when data[0, size) looks like random bytes: at least 32 bytes and
 * no sign of structure at all (under 16 bits of evidence). What a decoding
 * under a wrong key or cipher gives. `block`: the block size of an ECB
 * decoding (8 or 16), whose repeated blocks count once; 1 for a stream. */
KALVEX_IDENTIFY_API int kalvex_identify_looks_random(const uint8_t* data, size_t size,
                                                     size_t block);

/* What data[0, size) looks like, as the match's `kind`, into out[0, capacity)
 * (NUL-terminated, cut to fit); returns the full length. */
KALVEX_IDENTIFY_API size_t kalvex_identify_kind(const uint8_t* data, size_t size, char* out,
                                                size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
