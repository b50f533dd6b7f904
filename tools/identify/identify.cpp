// SPDX-License-Identifier: MIT
// The trial of every candidate key, and the C interface of kalvex_identify.h.
//
// ECB keeps equal blocks equal under any key: a decoding under a wrong key
// repeats its garbage wherever the ciphertext repeats a block, which the
// models would take for structure. So only the first occurrence of each
// ciphertext block is scored: distinct blocks decoded under a wrong key are
// as good as random.
//
// Two rounds keep a thousand keys fast: every candidate decodes the first
// 4 KiB of the sample through the library's exports and is scored (records
// looked for in the first 1 KiB); only
// those showing 16 bits or more (random bytes do so about once in 65,536
// candidates) decode the whole sample, RC4 ones after the search for their
// pieces over the whole data.
#include "identify.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>

#include "kalvex.hpp"
#include "kalvex_identify.h"
#include "models.hpp"

namespace kalvex::identify {

namespace {

constexpr std::size_t kFirstRound = 4096;
// The first round looks for records of up to 341 bytes in the first 1 KiB.
constexpr std::size_t kFirstRoundRecords = 1024;
constexpr double kSecondRoundBits = 16;
// The decoded end of the data that a clear tail is scored against.
constexpr std::size_t kTailContext = 256;

struct Candidate {
    Cipher cipher;
    std::size_t key_index;
    std::span<const std::uint8_t> key;
};

std::size_t BlockSize(Cipher cipher) {
    return cipher == Cipher::kRc4 ? 1 : cipher == Cipher::kAes ? kAesBlockSize : kDesBlockSize;
}

// Every cipher each key's length allows, each distinct key of a cipher once
// (the first key given that yields it).
std::vector<Candidate> Candidates(std::span<const std::span<const std::uint8_t>> keys) {
    std::vector<Candidate> all;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::span<const std::uint8_t> key = keys[k];
        if (key.size() >= kDesKeySize) all.push_back({Cipher::kDes, k, key.first(kDesKeySize)});
        if (key.size() >= kIdeaKeySize) {
            all.push_back({Cipher::kIdea, k, key.first(kIdeaKeySize)});
            all.push_back({Cipher::kAes, k, key.first(kAesKeySize)});
        }
        if (!key.empty() && key.size() <= kRc4MaxKeySize) all.push_back({Cipher::kRc4, k, key});
    }
    // Any total order that puts equal keys of a cipher side by side.
    const auto order = [](const Candidate& a, const Candidate& b) {
        if (a.cipher != b.cipher) return a.cipher < b.cipher ? -1 : 1;
        if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
        return std::memcmp(a.key.data(), b.key.data(), a.key.size());
    };
    const auto same = [&](const Candidate& a, const Candidate& b) { return order(a, b) == 0; };
    const auto before = [&](const Candidate& a, const Candidate& b) {
        const int o = order(a, b);
        return o != 0 ? o < 0 : a.key_index < b.key_index;
    };
    std::sort(all.begin(), all.end(), before);
    all.erase(std::unique(all.begin(), all.end(), same), all.end());
    return all;
}

// A buffer of plaintext, wiped when it goes.
class Plain {
  public:
    Plain() = default;
    explicit Plain(std::span<const std::uint8_t> from) : bytes_(from.begin(), from.end()) {}
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;
    ~Plain() { kalvex::detail::Wipe(bytes_.data(), bytes_.size()); }
    std::span<std::uint8_t> span() { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Decodes `plain` in place as the candidate's cipher does from the start of
// the data (RC4 in one call); returns how many bytes were coded.
std::size_t Decode(const Candidate& c, std::span<std::uint8_t> plain) {
    switch (c.cipher) {
        case Cipher::kDes:
            return DecodeDesEcb(plain, c.key);
        case Cipher::kIdea:
            return DecodeIdeaEcb(plain, c.key);
        case Cipher::kAes:
            return DecodeAesEcb(plain, c.key);
        case Cipher::kRc4:
            if (!plain.empty()) Rc4State(c.key).Code(plain);
            return plain.size();
    }
    return 0;
}

// Which whole blocks of `coded` are the first with their contents.
std::vector<bool> FirstBlocks(std::span<const std::uint8_t> coded, std::size_t block) {
    const std::size_t count = coded.size() / block;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto at = [&](std::size_t b) { return coded.data() + b * block; };
    // Equal blocks in the order they come: std::sort with the offset as the
    // tie-break, which sorts in place where std::stable_sort would take a
    // temporary buffer from the heap.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int o = std::memcmp(at(a), at(b), block);
        return o != 0 ? o < 0 : a < b;
    });
    std::vector<bool> first(count, false);
    for (std::size_t k = 0; k < count; ++k) {
        if (k == 0 || std::memcmp(at(order[k - 1]), at(order[k]), block) != 0) {
            first[order[k]] = true;
        }
    }
    return first;
}

// Moves the blocks marked in `first` to the front of plain[0, coded), in
// order; returns their byte count.
std::size_t KeepFirstBlocks(std::span<std::uint8_t> plain, std::size_t coded,
                            const std::vector<bool>& first, std::size_t block) {
    std::size_t kept = 0;
    for (std::size_t b = 0; b < coded / block && b < first.size(); ++b) {
        if (!first[b]) continue;
        if (kept != b * block) std::memmove(plain.data() + kept, plain.data() + b * block, block);
        kept += block;
    }
    return kept;
}

// The clear tail scored against the decoded end before it: the frequency
// model learnt from that end predicts the tail. Small, and only added to a
// match's score: it ranks, it does not decide.
double TailBits(const Candidate& c, std::span<const std::uint8_t> data) {
    const std::size_t block = BlockSize(c.cipher);
    const std::size_t whole = data.size() / block * block;
    if (whole == data.size() || whole == 0) return 0;
    const std::size_t from = whole - std::min(whole, kTailContext / block * block);
    Plain end(data.subspan(from));
    Decode(c, end.span());
    detail::ByteCounts counts;
    for (std::size_t k = 0; k < whole - from; ++k) counts.Add(end.span()[k], k);
    const double before = detail::FrequencyBits(counts, false);
    for (std::size_t k = whole - from; k < end.span().size(); ++k) counts.Add(end.span()[k], k);
    return std::max(0.0, detail::FrequencyBits(counts, false) - before);
}

}  // namespace

bool LooksRandom(std::span<const std::uint8_t> output, std::size_t block) {
    if (block <= 1) {
        const Evidence e = Score(output);
        return e.signature == nullptr && e.bits < kRandomBits;
    }
    Plain blocks(output);
    const std::size_t kept = KeepFirstBlocks(blocks.span(), output.size() / block * block,
                                             FirstBlocks(output, block), block);
    const Evidence e = Score(blocks.span().first(kept));
    return e.signature == nullptr && e.bits < kRandomBits;
}

Match::~Match() {
    if (!plaintext.empty()) kalvex::detail::Wipe(plaintext.data(), plaintext.size());
}

std::vector<Match> Identify(std::span<const std::uint8_t> data,
                            std::span<const std::span<const std::uint8_t>> keys,
                            std::size_t sample) {
    std::vector<Match> matches;
    if (sample == 0) sample = kDefaultSample;
    sample = std::min({sample, data.size(), kMaxCallBytes});
    if (sample == 0) return matches;
    const std::size_t first = std::min(sample, kFirstRound);
    const std::vector<bool> first_blocks[2] = {FirstBlocks(data.first(sample), kDesBlockSize),
                                               FirstBlocks(data.first(sample), kAesBlockSize)};
    const auto distinct = [&](const Candidate& c) -> const std::vector<bool>& {
        return first_blocks[c.cipher == Cipher::kAes ? 1 : 0];
    };
    Plain buffer(data.first(first));
    for (const Candidate& c : Candidates(keys)) {
        std::span<std::uint8_t> plain = buffer.span();
        std::copy_n(data.begin(), first, plain.begin());
        std::size_t coded = Decode(c, plain);
        if (c.cipher != Cipher::kRc4) {
            coded = KeepFirstBlocks(plain, coded, distinct(c), BlockSize(c.cipher));
        }
        if (Score(plain.first(coded), kFirstRoundRecords).bits < kSecondRoundBits) continue;

        Match match;
        match.cipher = c.cipher;
        match.key_index = c.key_index;
        Plain whole(data.first(sample));
        std::size_t scored = 0;
        if (c.cipher == Cipher::kRc4) {
            match.pieces = FindRc4Pieces(data, c.key);
            DecodeRc4Pieces(whole.span(), c.key, match.pieces);
            scored = sample;
            match.score = Score(whole.span()).bits;
        } else {
            match.pieces = {data.size()};
            scored = Decode(c, whole.span());
            match.clear_tail = data.size() % BlockSize(c.cipher);
            Plain blocks(whole.span().first(scored));
            scored = KeepFirstBlocks(blocks.span(), scored, distinct(c), BlockSize(c.cipher));
            match.score = Score(blocks.span().first(scored)).bits;
        }
        if (match.score < kPlausibleBits) continue;
        match.score += TailBits(c, data);
        match.kind = NameKind(whole.span());
        match.plaintext = whole.Take();
        matches.push_back(std::move(match));
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.key_index != b.key_index) return a.key_index < b.key_index;
        return a.cipher < b.cipher;
    });
    return matches;
}

}  // namespace kalvex::identify

// ---- the C interface ----------------------------------------------------------

struct kalvex_identify_result {
    std::vector<kalvex::identify::Match> matches;
};

extern "C" {

kalvex_identify_result* kalvex_identify_run(const uint8_t* data, size_t size, const uint8_t* keys,
                                            const size_t* key_sizes, size_t key_count,
                                            size_t sample) {
    try {
        std::vector<std::span<const std::uint8_t>> spans;
        spans.reserve(key_count);
        std::size_t at = 0;
        for (std::size_t k = 0; k < key_count; ++k) {
            spans.emplace_back(keys + at, key_sizes[k]);
            at += key_sizes[k];
        }
        auto* result = new kalvex_identify_result;
        try {
            result->matches = kalvex::identify::Identify(std::span<const std::uint8_t>(data, size),
                                                         spans, sample);
        } catch (...) {
            delete result;
            throw;
        }
        return result;
    } catch (const std::exception&) {
        return nullptr;
    }
}

size_t kalvex_identify_count(const kalvex_identify_result* result) {
    return result == nullptr ? 0 : result->matches.size();
}

int kalvex_identify_get(const kalvex_identify_result* result, size_t index,
                        kalvex_identify_match* match) {
    if (result == nullptr || index >= result->matches.size() || match == nullptr) return 0;
    const kalvex::identify::Match& m = result->matches[index];
    match->cipher = static_cast<int>(m.cipher);
    match->key_index = m.key_index;
    match->score = m.score;
    match->piece_count = m.pieces.size();
    match->pieces = m.pieces.data();
    match->kind = m.kind.c_str();
    match->clear_tail = m.clear_tail;
    match->plaintext = m.plaintext.data();
    match->plaintext_size = m.plaintext.size();
    return 1;
}

void kalvex_identify_free(kalvex_identify_result* result) { delete result; }

double kalvex_identify_score(const uint8_t* data, size_t size) {
    return kalvex::identify::Score(std::span<const std::uint8_t>(data, size)).bits;
}

int kalvex_identify_looks_random(const uint8_t* data, size_t size, size_t block) {
    if (size < 32) return 0;
    try {
        return kalvex::identify::LooksRandom(std::span<const std::uint8_t>(data, size), block) ? 1
                                                                                               : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

size_t kalvex_identify_kind(const uint8_t* data, size_t size, char* out, size_t capacity) {
    try {
        const std::string kind =
            kalvex::identify::NameKind(std::span<const std::uint8_t>(data, size));
        if (capacity > 0) {
            const std::size_t n = std::min(capacity - 1, kind.size());
            std::memcpy(out, kind.data(), n);
            out[n] = '\0';
        }
        return kind.size();
    } catch (const std::exception&) {
        if (capacity > 0) out[0] = '\0';
        return 0;
    }
}

}  // extern "C"
