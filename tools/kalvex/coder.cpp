// SPDX-License-Identifier: MIT
#include "coder.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

#include "bulk/bulk.hpp"
#include "errors.hpp"
#include "kalvex.hpp"
#include "rc4_stream.hpp"
#include "worker_pool.hpp"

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

// The block ciphers' coding of whole blocks in place (a partial block at the
// end stays as it is): the library's bulk calls, one key setup per call. The
// key's size was checked by CheckKey.
void CodeBlocks(Cipher cipher, bool encode, std::span<std::uint8_t> data, const SecretBytes& key) {
    const bulk::Cipher bulk_cipher = cipher == Cipher::kDes    ? bulk::Cipher::kDes
                                     : cipher == Cipher::kIdea ? bulk::Cipher::kIdea
                                                               : bulk::Cipher::kAes;
    bulk::CodeBlocks(bulk_cipher, encode ? bulk::Direction::kEncrypt : bulk::Direction::kDecrypt,
                     data, key.view().data());
}

// The chunk buffer holds plaintext; it is wiped when the stream ends.
class ChunkBuffer {
  public:
    explicit ChunkBuffer(std::size_t size = kChunk) : bytes_(size) {}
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

namespace {

// One chunk after another on this thread.
std::uint64_t StreamSerial(const CodingJob& job, const SecretBytes& key, Input& in, Output& out,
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
        run([&](std::span<std::uint8_t> data) { CodeBlocks(job.cipher, job.encode, data, key); });
    }
    progress.Finish(total);
    return total;
}

}  // namespace

#ifdef KALVEX_TOOL_THREADS
namespace {

// With worker threads this thread reads, a writer thread writes, and the
// coding runs on the workers in between, so that the reads and the writes
// (which `cat` does one after the other) overlap as well. A chunk is one
// serial read (kChunk), coded in slices of kSlice bytes; kDepth chunks are in
// flight at once (being read, coded, waiting to be written or being
// written), which bounds the memory at kDepth * kChunk. Chunks of several MiB
// were no faster and held eight times the memory.
constexpr std::size_t kSlice = std::size_t{256} << 10;
constexpr std::size_t kDepth = 6;
static_assert(kChunk % kSlice == 0 && kSlice % kAesBlockSize == 0 && kSlice % kDesBlockSize == 0);

// A chunk's buffer, left uninitialised so that the slots a small input
// never reaches are neither touched nor wiped.
class Slot {
  public:
    explicit Slot(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {}
    ~Slot() { kalvex::detail::Wipe(bytes_.get(), used_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The whole buffer, for a read (which may fill any part of it before it fails).
    std::span<std::uint8_t> Room() {
        used_ = size_;
        return {bytes_.get(), size_};
    }
    std::span<std::uint8_t> Bytes(std::size_t n) { return {bytes_.get(), n}; }

    std::size_t read = 0;   // bytes read
    std::size_t whole = 0;  // of them, the bytes coded and written
    WorkerPool::Batch batch;

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// The chunks passed from the reading thread to the writing one, in order;
// the writer gives a chunk's slot back once the chunk is written.
class Handoff {
  public:
    explicit Handoff(std::size_t depth) : depth_(depth) {}

    // Reader: waits for a free slot; false once the writer stopped.
    bool WaitForRoom() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || handed_ - written_ < depth_; });
        return !stopped_;
    }
    // Reader: one more chunk is read and its coding submitted.
    void Hand() {
        Change([&] { ++handed_; });
    }
    // Reader: no chunk comes after those handed over.
    void End() {
        Change([&] { ended_ = true; });
    }

    // Writer: waits for the next chunk; false when there is none left.
    bool Next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || ended_ || written_ < handed_; });
        return !stopped_ && written_ < handed_;
    }
    // Writer: the chunk is written, its slot free again.
    void Written() {
        Change([&] { ++written_; });
    }
    // Either side: no more chunks are read or written (on a failure).
    void Stop() {
        Change([&] { stopped_ = true; });
    }

  private:
    template <typename F>
    void Change(F change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t handed_ = 0;
    std::size_t written_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
};

// Stops the handoff when the stream is left by an exception, so that the
// writer returns before the pools and the buffers go.
class StopOnExit {
  public:
    explicit StopOnExit(Handoff& handoff) : handoff_(handoff) {}
    ~StopOnExit() { handoff_.Stop(); }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

  private:
    Handoff& handoff_;
};

}  // namespace
#endif

std::uint64_t Stream(const CodingJob& job, const SecretBytes& key, Input& in, Output& out,
                     Progress& progress, SecretBytes* head) {
#ifndef KALVEX_TOOL_THREADS
    return StreamSerial(job, key, in, out, progress, head);
#else
    if (job.threads <= 1) return StreamSerial(job, key, in, out, progress, head);
    const std::size_t block = BlockSize(job.cipher);
    const bool rc4 = job.cipher == Cipher::kRc4;
    // The reads, the writes and what comes out before a failure are the
    // serial loop's, one kChunk at a time. RC4 codes a chunk at a time on
    // one worker, in order, so that a piece error falls where it falls there.
    const unsigned coders =
        rc4 ? 1u
            : std::min<unsigned>(job.threads, static_cast<unsigned>(kDepth * (kChunk / kSlice)));
    std::uint64_t total = 0;

    std::optional<Rc4Stream> stream;
    std::optional<PieceCoder> coder;
    if (rc4) {
        stream.emplace(key.view());
        coder.emplace(*stream, job.pieces, job.piece_size);
    }
    std::deque<Slot> slots;
    for (std::size_t k = 0; k < kDepth; ++k) slots.emplace_back(kChunk);
    // Declared after the buffers and the stream, so that they stop first; the
    // writer, which waits for the coding, before the coders.
    WorkerPool coding(coders);
    Handoff handoff(kDepth);
    WorkerPool::Batch written;
    WorkerPool writing(1);
    const StopOnExit stop(handoff);

    writing.Submit(written, [&] {
        try {
            for (std::size_t next = 0; handoff.Next(); ++next) {
                Slot& slot = slots[next % kDepth];
                coding.Wait(slot.batch);
                const std::span<std::uint8_t> data = slot.Bytes(slot.whole);
                if (head != nullptr) {
                    for (std::size_t k = 0; k < data.size() && head->size() < head->capacity();
                         ++k) {
                        head->Push(data[k]);
                    }
                }
                out.Write(data);
                total += slot.read;
                if (slot.whole != slot.read) CheckWholeBlocks(job.cipher, job.encode, total);
                progress.Update(total);
                handoff.Written();
            }
        } catch (...) {
            handoff.Stop();
            throw;
        }
    });
    const auto hand = [&](Slot& slot) {
        const std::span<std::uint8_t> data = slot.Bytes(slot.whole);
        if (rc4) {
            coding.Submit(slot.batch, [&coder, data] { coder->Code(data); });
        } else {
            for (std::size_t at = 0; at < data.size(); at += kSlice) {
                const std::span<std::uint8_t> part =
                    data.subspan(at, std::min(kSlice, data.size() - at));
                coding.Submit(slot.batch, [&job, &key, part] {
                    CodeBlocks(job.cipher, job.encode, part, key);
                });
            }
        }
        handoff.Hand();
    };

    for (std::size_t next = 0; handoff.WaitForRoom(); ++next) {
        Slot& slot = slots[next % kDepth];
        try {
            slot.read = in.ReadFull(slot.Room());
        } catch (...) {
            // The chunks read before go out first, as they would have
            // serially; a failure to write them is the one reported.
            handoff.End();
            writing.Wait(written);
            throw;
        }
        if (slot.read == 0) break;
        const bool last = slot.read < kChunk;
        // Only the last, short read can end in a partial block; with --strict
        // its bytes are not written.
        slot.whole = job.strict && last ? slot.read - slot.read % block : slot.read;
        hand(slot);
        if (last) break;
    }
    handoff.End();
    // Rethrows what stopped the writer (a write, the coding, a piece error).
    writing.Wait(written);
    if (coder) coder->Finish(total);
    progress.Finish(total);
    return total;
#endif
}

}  // namespace kalvex::tool
