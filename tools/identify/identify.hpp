// SPDX-License-Identifier: MIT
// The identification core behind kalvex_identify.h: the evidence that bytes
// are real data rather than random ones, the naming of what they are, the
// search for the CodeRC4 calls of data coded in pieces, and the trial of
// every candidate key.
//
// Evidence is measured in bits, as the log2 of a likelihood ratio: a model of
// real data gives the bytes a probability, compared with 2^-8 per byte for
// random bytes. Each model predicts byte after byte from what came before, so
// its ratio is a martingale under random bytes and, by Ville's inequality,
// exceeds 2^s at any point with a probability of at most 2^-s. Taking the
// best of k models costs log2(k) bits. The models:
//  - bytes by frequency, learnt as they come (a Dirichlet prior leaning to
//    text, zero bytes and then the rest), with and without separate counts
//    for even and odd offsets (UTF-16 and 16-bit fields differ by parity);
//  - fixed-length records: the byte R places back is repeated more often than
//    1 time in 256 (the match rate learnt as it comes, R up to 512);
//  - file signatures checked field by field (PNG, ZIP, gzip, PDF, SQLite...),
//    worth the bits their fixed and checked fields hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kalvex::identify {

enum class Cipher : int { kDes = 0, kIdea = 1, kAes = 2, kRc4 = 3 };

inline constexpr double kPlausibleBits = 32.0;
// Below this, output is taken for random bytes (the decode hint).
inline constexpr double kRandomBits = 16.0;
inline constexpr std::size_t kDefaultSample = 65536;

struct Evidence {
    double bits = 0;                  // the best model's, less the cost of choosing it
    std::size_t prefix = 0;           // the length at which the frequency models peaked
    std::size_t record = 0;           // the record length, when that model is the best
    const char* signature = nullptr;  // the file type, when a signature matched
};

// Scores `plain` under every model. The frequency models are read at every
// prefix length and the best kept: RC4 decoded in one call is plaintext only
// up to the end of its first piece. Records are looked for in the first
// `record_window` bytes (at most 4 KiB).
Evidence Score(std::span<const std::uint8_t> plain, std::size_t record_window = 4096);

// "PNG image", "CSV text, UTF-8", "fixed-length records of 32 bytes", "data".
std::string NameKind(std::span<const std::uint8_t> plain);

// The lengths of the CodeRC4 calls `data` was coded in under `key`: where
// the plaintext of the stream continued turns implausible, the exact offset at
// which a fresh call (indices back to zero, the permutation carried on) makes
// it plausible again, and so on to the end. One length when no cut is found.
std::vector<std::uint64_t> FindRc4Pieces(std::span<const std::uint8_t> data,
                                         std::span<const std::uint8_t> key);

// Decodes `data` in place with RC4 in the given pieces.
void DecodeRc4Pieces(std::span<std::uint8_t> data, std::span<const std::uint8_t> key,
                     std::span<const std::uint64_t> pieces);

// No sign of structure in decoded output (ECB blocks of `block` bytes
// counted once each; 1 for RC4).
bool LooksRandom(std::span<const std::uint8_t> output, std::size_t block);

struct Match {
    Cipher cipher = Cipher::kDes;
    std::size_t key_index = 0;
    double score = 0;
    std::vector<std::uint64_t> pieces;
    std::string kind;
    std::size_t clear_tail = 0;
    std::vector<std::uint8_t> plaintext;  // the decoded sample; wiped by ~Match
    Match() = default;
    Match(Match&&) noexcept = default;
    Match& operator=(Match&&) noexcept = default;
    ~Match();
};

// Every candidate the keys give, scored over the first `sample` bytes; the
// matches (kPlausibleBits and up), best first.
std::vector<Match> Identify(std::span<const std::uint8_t> data,
                            std::span<const std::span<const std::uint8_t>> keys,
                            std::size_t sample = kDefaultSample);

}  // namespace kalvex::identify
