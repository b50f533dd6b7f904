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
    PieceCoder(Rc4Stream& stream, const std::vector<std::uint64_t>& pieces,
               std::uint64_t piece_size)
        : stream_(stream), pieces_(pieces), piece_size_(piece_size) {}

    void Code(std::span<std::uint8_t> data) {
        if (pieces_.empty() && piece_size_ == 0) {
            stream_.Code(data);
            return;
        }
        while (!data.empty()) {
            while (left_ == 0) {
                if (piece_size_ != 0) {
                    left_ = piece_size_;
                    stream_.Restart();
                    break;
                }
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
    const std::uint64_t piece_size_;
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

namespace {

void CheckCallLimit(std::uint64_t size, const std::string& what) {
    if (size > kMaxCallBytes) {
        throw ToolError(kExitPieces, what + " has " + std::to_string(size) +
                                         " bytes; one CodeRC4 call takes at most " +
                                         std::to_string(kMaxCallBytes));
    }
}

}  // namespace

void CheckPieceSize(std::uint64_t size) { CheckCallLimit(size, "--piece-size: a piece"); }

std::size_t BlockSize(Cipher cipher) {
    switch (cipher) {
        case Cipher::kDes:
            return kDesBlockSize;
        case Cipher::kIdea:
            return kIdeaBlockSize;
        case Cipher::kAes:
            return kAesBlockSize;
        case Cipher::kRc4:
            break;
    }
    return 1;
}

void CheckWholeBlocks(Cipher cipher, bool encode, std::uint64_t total) {
    const std::size_t block = BlockSize(cipher);
    const std::uint64_t tail = total % block;
    if (tail == 0) return;
    throw ToolError(kExitPartialBlock,
                    "--strict: the input (" + std::to_string(total) + " bytes) ends in a partial " +
                        std::to_string(block) + "-byte block; its last " + std::to_string(tail) +
                        (tail == 1 ? " byte" : " bytes") +
                        (encode ? " would stay unencrypted" : " were never encrypted") + " and " +
                        (tail == 1 ? "was" : "were") + " not written");
}

void CheckPieces(const std::vector<std::uint64_t>& pieces, std::uint64_t size) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        CheckCallLimit(pieces[k], "piece " + std::to_string(k + 1));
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
    const std::size_t block = BlockSize(job.cipher);
    const auto run = [&](auto&& code) {
        for (;;) {
            const std::size_t n = in.ReadFull(buffer.span());
            if (n == 0) break;
            // Only the last, short read can end in a partial block; with
            // --strict its bytes are not written.
            const std::size_t whole = job.strict && n < kChunk ? n - n % block : n;
            code(buffer.span().first(whole));
            if (head != nullptr) {
                for (std::size_t k = 0; k < whole && head->size() < head->capacity(); ++k) {
                    head->Push(buffer.span()[k]);
                }
            }
            out.Write(buffer.span().first(whole));
            total += n;
            if (whole != n) CheckWholeBlocks(job.cipher, job.encode, total);
            progress.Update(total);
            if (n < kChunk) break;
        }
    };
    if (job.cipher == Cipher::kRc4) {
        // Encoding and decoding are the same XOR with the keystream.
        Rc4Stream stream(key.view());
        PieceCoder coder(stream, job.pieces, job.piece_size);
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
