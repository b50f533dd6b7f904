// SPDX-License-Identifier: MIT
// The parts of the evidence models that the piece search and the naming of
// kinds share with the scoring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalvex::identify::detail {

inline constexpr std::size_t kRecordWindow = 4096;  // bytes searched for records
inline constexpr std::size_t kMaxRecord = 512;      // the longest record length tried

// Byte counts by the parity of the offset.
struct ByteCounts {
    std::array<std::array<std::uint32_t, 256>, 2> count{};
    std::array<std::uint32_t, 2> total{};
    void Add(std::uint8_t b, std::size_t offset) {
        ++count[offset & 1][b];
        ++total[offset & 1];
    }
};

// 0 text character, 1 zero byte, 2 high bit set, 3 other control character.
std::size_t ByteClass(std::uint8_t b);
// The prior count of byte b in the frequency models, and their sum.
double PriorAlpha(std::uint8_t b);
double Concentration();

// The frequency models' evidence for the bytes counted.
double FrequencyBits(const ByteCounts& counts, bool by_parity);

struct RecordEvidence {
    double bits = 0;
    std::size_t length = 0;
};
// Over the first `window` bytes (at most kRecordWindow).
RecordEvidence RecordBits(std::span<const std::uint8_t> plain, std::size_t window = kRecordWindow);

struct SignatureHit {
    const char* name = nullptr;
    double bits = 0;
};
// The signatures are one model: choosing among them costs this much.
inline constexpr double kSignatureChoiceBits = 4.0;
SignatureHit MatchSignature(std::span<const std::uint8_t> plain);

}  // namespace kalvex::identify::detail
