// SPDX-License-Identifier: MIT
// The evidence models (identify.hpp explains the measure). All work on the
// bytes alone, with no state between calls.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "identify.hpp"
#include "models.hpp"

namespace kalvex::identify {

namespace detail {

namespace {

constexpr double kLn2 = 0.69314718055994530942;

// Byte classes of the frequency models' prior: text characters, the zero
// byte, bytes with the high bit set, other control characters.
constexpr std::array<double, 4> kClassWeight = {1.0, 4.0, 0.25, 0.1};
constexpr double kClassTotal = 98 * 1.0 + 1 * 4.0 + 128 * 0.25 + 29 * 0.1;
// How many bytes' worth the prior counts: small, so the counts soon rule.
constexpr double kConcentration = 32;
constexpr std::size_t kTableSize = 4096;

constexpr std::size_t ClassOf(std::uint8_t b) {
    if ((b >= 0x20 && b < 0x7f) || b == '\t' || b == '\n' || b == '\r') return 0;
    if (b == 0) return 1;
    if (b >= 0x80) return 2;
    return 3;
}

constexpr std::array<std::uint8_t, 256> kClassOf = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        table[b] = static_cast<std::uint8_t>(ClassOf(static_cast<std::uint8_t>(b)));
    }
    return table;
}();

// log2 of Gamma(n + alpha) / Gamma(alpha) (Rise) and log2(n + alpha) (Step),
// tabulated for the small counts. Class 4 is the total (alpha = the
// concentration).
class GammaTables {
  public:
    GammaTables() {
        for (std::size_t c = 0; c < 5; ++c) {
            alpha_[c] = c == 4 ? kConcentration : kConcentration * kClassWeight[c] / kClassTotal;
            rise_[c][0] = 0;
            for (std::size_t k = 0; k < kTableSize; ++k) {
                step_[c][k] = std::log2(static_cast<double>(k) + alpha_[c]);
                rise_[c][k + 1] = rise_[c][k] + step_[c][k];
            }
        }
    }
    double Rise(std::size_t cls, std::uint32_t n) const {
        if (n <= kTableSize) return rise_[cls][n];
        return (std::lgamma(n + alpha_[cls]) - std::lgamma(alpha_[cls])) / kLn2;
    }
    double Step(std::size_t cls, std::uint32_t n) const {
        if (n < kTableSize) return step_[cls][n];
        return std::log2(n + alpha_[cls]);
    }
    double alpha(std::size_t cls) const { return alpha_[cls]; }

  private:
    std::array<std::array<double, kTableSize + 1>, 5> rise_{};
    std::array<std::array<double, kTableSize>, 5> step_{};
    std::array<double, 5> alpha_{};
};

const GammaTables& Tables() {
    static const GammaTables tables;
    return tables;
}

// log2 of the Krichevsky-Trofimov probability of a sequence with m ones and
// k zeros.
double Log2Kt(double m, double k) {
    return (std::lgamma(m + 0.5) + std::lgamma(k + 0.5) - std::lgamma(m + k + 1) -
            std::log(3.14159265358979323846)) /
           kLn2;
}

}  // namespace

std::size_t ByteClass(std::uint8_t b) { return kClassOf[b]; }

double PriorAlpha(std::uint8_t b) { return Tables().alpha(ByteClass(b)); }
double Concentration() { return kConcentration; }

double FrequencyBits(const ByteCounts& counts, bool by_parity) {
    const GammaTables& t = Tables();
    const std::uint32_t n = counts.total[0] + counts.total[1];
    double bits = 8.0 * n;
    if (by_parity) {
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t x = 0; x < 256; ++x) {
                if (counts.count[p][x] != 0) {
                    bits += t.Rise(kClassOf[x], counts.count[p][x]);
                }
            }
            bits -= t.Rise(4, counts.total[p]);
        }
    } else {
        for (std::size_t x = 0; x < 256; ++x) {
            const std::uint32_t c = counts.count[0][x] + counts.count[1][x];
            if (c != 0) bits += t.Rise(kClassOf[x], c);
        }
        bits -= t.Rise(4, n);
    }
    return bits;
}

RecordEvidence RecordBits(std::span<const std::uint8_t> plain, std::size_t window) {
    RecordEvidence best;
    const std::size_t n = std::min({plain.size(), window, kRecordWindow});
    const std::size_t max_lag = std::min<std::size_t>(kMaxRecord, n / 3);
    if (max_lag < 1) return best;
    // matches[R]: the offsets t with plain[t] == plain[t - R], counted by
    // walking back through the earlier offsets of the same byte value.
    std::array<std::uint32_t, kMaxRecord + 1> matches{};
    std::array<std::int16_t, kRecordWindow> previous;
    std::array<std::int16_t, 256> last;
    last.fill(-1);
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint8_t x = plain[t];
        for (std::int32_t j = last[x]; j >= 0 && t - static_cast<std::size_t>(j) <= max_lag;
             j = previous[static_cast<std::size_t>(j)]) {
            ++matches[t - static_cast<std::size_t>(j)];
        }
        previous[t] = last[x];
        last[x] = static_cast<std::int16_t>(t);
    }
    std::array<double, kMaxRecord + 1> bits{};
    for (std::size_t lag = 1; lag <= max_lag; ++lag) {
        const double trials = static_cast<double>(n - lag);
        const double m = matches[lag];
        // Far too few matches to beat the chance rate of 1 in 256.
        if (m < trials / 256 + 4 * std::sqrt(trials / 256) + 4) continue;
        // A match is predicted with the learnt rate q, any other byte with
        // (1 - q) / 255; random bytes give each byte 1/256.
        bits[lag] = Log2Kt(m, trials - m) - (trials - m) * std::log2(255.0) + 8 * trials;
        if (bits[lag] > best.bits) {
            best.bits = bits[lag];
            best.length = lag;
        }
    }
    // The shortest record length whose multiples explain the best lag.
    for (std::size_t lag = 1; lag < best.length; ++lag) {
        if (best.length % lag == 0 && bits[lag] >= 0.8 * best.bits) {
            best.length = lag;
            break;
        }
    }
    best.bits -= std::log2(static_cast<double>(max_lag));
    return best;
}

}  // namespace detail

Evidence Score(std::span<const std::uint8_t> plain, std::size_t record_window) {
    using namespace detail;
    Evidence best;
    if (plain.empty()) return best;
    // Four models: the frequencies with and without parity, the records, the
    // signatures.
    const double choice = 2.0;
    // The frequency models byte by byte: each byte's predicted probability
    // (count + prior) / (total + concentration), so the best prefix is read
    // at every length.
    const GammaTables& t = Tables();
    std::array<std::array<std::uint32_t, 256>, 2> by_parity{};
    std::array<std::uint32_t, 256> all{};
    std::array<std::uint32_t, 2> parity_total{};
    double parity = 0, plain_bits = 0, frequency = 0;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const std::uint8_t x = plain[k];
        const std::size_t cls = kClassOf[x];
        const std::size_t p = k & 1;
        parity += 8 + t.Step(cls, by_parity[p][x]++) - t.Step(4, parity_total[p]++);
        plain_bits += 8 + t.Step(cls, all[x]++) - t.Step(4, static_cast<std::uint32_t>(k));
        const double bits = std::max(parity, plain_bits);
        if (bits > frequency) {
            frequency = bits;
            best.prefix = k + 1;
        }
    }
    best.bits = frequency - choice;
    const RecordEvidence records = RecordBits(plain, record_window);
    if (records.bits - choice > best.bits) {
        best.bits = records.bits - choice;
        best.record = records.length;
    }
    const SignatureHit signature = MatchSignature(plain);
    if (signature.name != nullptr) {
        best.signature = signature.name;
        best.bits = std::max(best.bits, signature.bits - kSignatureChoiceBits - choice);
    }
    return best;
}

}  // namespace kalvex::identify
