// SPDX-License-Identifier: MIT
// The CodeRC4 calls of RC4 data coded in pieces.
//
// Every call restarts the indices at zero on the permutation the previous
// call left, so the stream continued in one call decodes the first piece and
// then gives random bytes. The search, piece by piece:
//  1. walk: decode the stream continued from the start of the piece, scoring
//     each byte under a frequency model learnt from the plaintext so far
//     (both with and without separate counts for even and odd offsets), until
//     the running score falls 64 bits below its peak: the cut lies near the
//     peak;
//  2. cut: for every offset b within 64 bytes of the peak, restart the
//     indices on the permutation the continued stream has at b and decode up
//     to 64 bytes from there. Only the exact offset of the cut continues the
//     plaintext: one byte early or late, the restarted stream is out of step
//     with the data and gives random bytes. The offset with the best score of
//     the continued part up to b plus the restarted part after it wins, if
//     the restarted part scores at least 20 bits;
//  3. the permutation at the cut starts the next piece.
// The walk reaching the end of the data ends the list. Each piece costs about
// three passes over its bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "identify.hpp"
#include "kalvex.hpp"
#include "models.hpp"

namespace kalvex::identify {

namespace {

using detail::ByteCounts;

constexpr double kDropBits = 64;     // a fall this far below the peak ends the walk
constexpr std::size_t kWindow = 64;  // offsets tried on either side of the peak
constexpr std::size_t kAhead = 64;   // bytes decoded after each offset tried
constexpr double kCutBits = 20;      // what the bytes after the cut must score
constexpr std::size_t kChunk = 4096;

// The library's keystream routine on a permutation of our own, which the
// search copies to try a restart at many offsets.
struct Keystream {
    std::array<std::uint8_t, 256> state{};
    std::uint8_t i = 0, j = 0;

    explicit Keystream(std::span<const std::uint8_t> key) { kalvex::MakeRC4Key(state, key); }
    Keystream(const Keystream&) = default;
    Keystream& operator=(const Keystream&) = default;
    ~Keystream() { kalvex::detail::Wipe(this, sizeof *this); }
    void Restart() { i = j = 0; }
    void Code(std::span<std::uint8_t> data) { kalvex::detail::Rc4Keystream(data, state, i, j); }
};

// A scratch buffer of plaintext, wiped when it goes.
class Scratch {
  public:
    explicit Scratch(std::size_t n) : bytes_(n) {}
    ~Scratch() { kalvex::detail::Wipe(bytes_.data(), bytes_.size()); }
    std::span<std::uint8_t> first(std::size_t n) { return std::span(bytes_).first(n); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Decodes data[from, to) with `stream`, handing each plaintext byte and its
// offset to `use`; stops early when `use` returns false.
template <typename Use>
void DecodeRange(std::span<const std::uint8_t> data, std::size_t from, std::size_t to,
                 Keystream& stream, Use&& use) {
    Scratch chunk(kChunk);
    for (std::size_t at = from; at < to;) {
        const std::size_t n = std::min(kChunk, to - at);
        std::span<std::uint8_t> plain = chunk.first(n);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, plain.begin());
        stream.Code(plain);
        for (std::size_t k = 0; k < n; ++k) {
            if (!use(plain[k], at + k)) return;
        }
        at += n;
    }
}

// The learnt frequency model's score of byte b at an offset of parity p, in
// bits against 8 for random bytes.
double ByteBits(const ByteCounts& counts, std::uint8_t b, std::size_t p, bool by_parity) {
    double count, total;
    if (by_parity) {
        count = counts.count[p][b];
        total = counts.total[p];
    } else {
        count = counts.count[0][b] + counts.count[1][b];
        total = counts.total[0] + counts.total[1];
    }
    return 8 + std::log2((count + detail::PriorAlpha(b)) / (total + detail::Concentration()));
}

struct Walk {
    std::size_t peak = 0;  // the offset after the best-scoring byte
    bool cut = false;      // the score fell far enough to look for a cut
};

Walk WalkPiece(std::span<const std::uint8_t> data, std::size_t start, Keystream stream,
               ByteCounts counts) {
    Walk walk{start, false};
    double parity = 0, plain = 0, peak = 0, score = 0;
    DecodeRange(data, start, data.size(), stream, [&](std::uint8_t b, std::size_t at) {
        parity += ByteBits(counts, b, at & 1, true);
        plain += ByteBits(counts, b, at & 1, false);
        counts.Add(b, at);
        score = std::max(parity, plain);
        if (score > peak) {
            peak = score;
            walk.peak = at + 1;
        } else if (score < peak - kDropBits) {
            walk.cut = true;
            return false;
        }
        return true;
    });
    // A short last piece does not take the score down far: look for a cut
    // when the end scores clearly below the peak.
    if (!walk.cut && walk.peak < data.size() && score < peak - kCutBits) walk.cut = true;
    return walk;
}

// The cut near `peak`, for the piece starting at `start` with `stream`
// (indices at zero) and `counts` of the earlier pieces.
std::optional<std::size_t> FindCut(std::span<const std::uint8_t> data, std::size_t start,
                                   Keystream stream, ByteCounts counts, std::size_t peak) {
    const std::size_t n = data.size();
    const std::size_t low = std::max(start + 1, peak > kWindow ? peak - kWindow : 0);
    const std::size_t high = std::min(n - 1, peak + kWindow);
    if (low > high) return std::nullopt;
    // The model of the plaintext up to the window, frozen for the trials.
    DecodeRange(data, start, low, stream, [&](std::uint8_t b, std::size_t at) {
        counts.Add(b, at);
        return true;
    });
    const bool by_parity =
        detail::FrequencyBits(counts, true) >= detail::FrequencyBits(counts, false);
    std::array<std::array<double, 256>, 2> bits;
    for (std::size_t p = 0; p < 2; ++p) {
        for (std::size_t b = 0; b < 256; ++b) {
            bits[p][b] = ByteBits(counts, static_cast<std::uint8_t>(b), p, by_parity);
        }
    }
    double continued = 0, best = -1e300, best_after = 0;
    std::size_t best_cut = 0;
    Scratch ahead(kAhead);
    for (std::size_t cut = low; cut <= high; ++cut) {
        Keystream restarted = stream;
        restarted.Restart();
        const std::size_t m = std::min(kAhead, n - cut);
        std::span<std::uint8_t> plain = ahead.first(m);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(cut), m, plain.begin());
        restarted.Code(plain);
        double after = 0, after_peak = 0;
        for (std::size_t k = 0; k < m; ++k) {
            after += bits[(cut + k) & 1][plain[k]];
            after_peak = std::max(after_peak, after);
        }
        if (continued + after_peak > best) {
            best = continued + after_peak;
            best_after = after_peak;
            best_cut = cut;
        }
        std::uint8_t b = data[cut];
        stream.Code(std::span(&b, 1));
        continued += bits[cut & 1][b];
        kalvex::detail::Wipe(&b, 1);
    }
    if (best_after < kCutBits) return std::nullopt;
    return best_cut;
}

}  // namespace

std::vector<std::uint64_t> FindRc4Pieces(std::span<const std::uint8_t> data,
                                         std::span<const std::uint8_t> key) {
    std::vector<std::uint64_t> pieces;
    Keystream stream(key);
    ByteCounts counts;
    for (std::size_t start = 0; start < data.size();) {
        const Walk walk = WalkPiece(data, start, stream, counts);
        const std::optional<std::size_t> cut =
            walk.cut ? FindCut(data, start, stream, counts, walk.peak) : std::nullopt;
        if (!cut) {
            pieces.push_back(data.size() - start);
            break;
        }
        pieces.push_back(*cut - start);
        // The permutation at the cut, and the piece's plaintext learnt.
        DecodeRange(data, start, *cut, stream, [&](std::uint8_t b, std::size_t at) {
            counts.Add(b, at);
            return true;
        });
        stream.Restart();
        start = *cut;
    }
    return pieces;
}

void DecodeRc4Pieces(std::span<std::uint8_t> data, std::span<const std::uint8_t> key,
                     std::span<const std::uint64_t> pieces) {
    Rc4Stream stream(key);
    std::size_t at = 0;
    for (std::uint64_t piece : pieces) {
        if (at >= data.size()) break;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, data.size() - at));
        stream.Restart();
        stream.Code(data.subspan(at, n));
        at += n;
    }
}

}  // namespace kalvex::identify
