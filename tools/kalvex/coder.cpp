// SPDX-License-Identifier: MIT
#include "coder.hpp"

#include <numeric>
#include <span>
#include <stdexcept>

#include "errors.hpp"
#include "kalvex.hpp"
#include "rc4_stream.hpp"

namespace kalvex::tool {

namespace {

// 1 MiB, a multiple of both block sizes: every full read is whole blocks, so
// only the last, short read can end in a partial block.
constexpr std::size_t kChunk = 1u << 20;
static_assert(kChunk % kAesBlockSize == 0 && kChunk % kDesBlockSize == 0);

using EcbFunction = std::size_t (*)(std::span<std::uint8_t>, std::span<const std::uint8_t>);

EcbFunction EcbFor(Cipher cipher, bool encode) {
    switch (cipher) {
        case Cipher::kDes:
            return encode ? EncodeDesEcb : DecodeDesEcb;
        case Cipher::kIdea:
            return encode ? EncodeIdeaEcb : DecodeIdeaEcb;
        case Cipher::kAes:
            return encode ? EncodeAesEcb : DecodeAesEcb;
        case Cipher::kRc4:
            break;
    }
    return nullptr;
}

std::uint64_t Sum(const std::vector<std::uint64_t>& pieces) {
    return std::accumulate(pieces.begin(), pieces.end(), std::uint64_t{0});
}

// Walks the piece list alongside the data: Code() restarts the stream at the
// first byte of every piece.
class PieceCoder {
  public:
    PieceCoder(Rc4Stream& stream, const std::vector<std::uint64_t>& pieces)
        : stream_(stream), pieces_(pieces) {}

    void Code(std::span<std::uint8_t> data) {
        if (pieces_.empty()) {
            stream_.Code(data);
            return;
        }
        while (!data.empty()) {
            while (left_ == 0) {
                if (next_ == pieces_.size()) {
                    throw ToolError(kExitPieces,
                                    "the input is longer than the pieces, which add up to " +
                                        std::to_string(Sum(pieces_)) + " bytes");
                }
                left_ = pieces_[next_++];
                stream_.Restart();
            }
            const std::size_t n =
                left_ < data.size() ? static_cast<std::size_t>(left_) : data.size();
            stream_.Code(data.first(n));
            data = data.subspan(n);
            left_ -= n;
        }
    }

    void Finish(std::uint64_t total) const {
        if (pieces_.empty()) return;
        CheckPieces(pieces_, total);
    }

  private:
    Rc4Stream& stream_;
    const std::vector<std::uint64_t>& pieces_;
    std::size_t next_ = 0;
    std::uint64_t left_ = 0;
};

// The chunk buffer holds plaintext; it is wiped when the stream ends.
class ChunkBuffer {
  public:
    ChunkBuffer() : bytes_(kChunk) {}
    ~ChunkBuffer() { kalvex::detail::Wipe(bytes_.data(), bytes_.size()); }
    std::span<std::uint8_t> span() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

Cipher ParseCipher(const std::string& name) {
    if (name == "des") return Cipher::kDes;
    if (name == "idea") return Cipher::kIdea;
    if (name == "aes") return Cipher::kAes;
    if (name == "rc4") return Cipher::kRc4;
    throw ToolError(kExitUsage, "unknown cipher '" + name + "'");
}

void CheckKey(Cipher cipher, const SecretBytes& key) {
    // The API checks the key before it codes anything, also for empty data.
    try {
        if (cipher == Cipher::kRc4) {
            Rc4Stream probe(key.view());
        } else {
            EcbFor(cipher, true)({}, key.view());
        }
    } catch (const std::invalid_argument& e) {
        throw ToolError(kExitKeyLength, e.what());
    }
}

void CheckPieces(const std::vector<std::uint64_t>& pieces, std::uint64_t size) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k] > kMaxCallBytes) {
            throw ToolError(kExitPieces, "piece " + std::to_string(k + 1) + " has " +
                                             std::to_string(pieces[k]) +
                                             " bytes; one CodeRC4 call takes at most " +
                                             std::to_string(kMaxCallBytes));
        }
    }
    const std::uint64_t sum = Sum(pieces);
    if (sum != size) {
        throw ToolError(kExitPieces, "the pieces add up to " + std::to_string(sum) +
                                         " bytes but the input has " + std::to_string(size));
    }
}

std::uint64_t Stream(const CodingJob& job, const SecretBytes& key, Input& in, Output& out,
                     Progress& progress, SecretBytes* head) {
    ChunkBuffer buffer;
    std::uint64_t total = 0;
    const auto run = [&](auto&& code) {
        for (;;) {
            const std::size_t n = in.ReadFull(buffer.span());
            if (n == 0) break;
            code(buffer.span().first(n));
            if (head != nullptr) {
                for (std::size_t k = 0; k < n && head->size() < head->capacity(); ++k) {
                    head->Push(buffer.span()[k]);
                }
            }
            out.Write(buffer.span().first(n));
            total += n;
            progress.Update(total);
            if (n < kChunk) break;
        }
    };
    if (job.cipher == Cipher::kRc4) {
        // Encoding and decoding are the same XOR with the keystream.
        Rc4Stream stream(key.view());
        PieceCoder coder(stream, job.pieces);
        run([&](std::span<std::uint8_t> data) { coder.Code(data); });
        coder.Finish(total);
    } else {
        const EcbFunction code = EcbFor(job.cipher, job.encode);
        run([&](std::span<std::uint8_t> data) { code(data, key.view()); });
    }
    progress.Finish(total);
    return total;
}

}  // namespace kalvex::tool
