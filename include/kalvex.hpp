// SPDX-License-Identifier: MIT
// kalvex.hpp - a checked C++20 interface over the fourteen exports of kalvex.h.
//
// Every function takes std::span arguments and checks their sizes before it
// calls the C export: a wrong size raises std::invalid_argument naming the
// argument, the size it needs and the size it got ("DES key: needs 8 bytes,
// got 5"). The results are those of the C exports, byte for byte; this header
// calls nothing of the library but those exports, so it works the same against
// the shared and the static library.
//
// Owning types keep key material and wipe it when they go away:
//   IdeaSubKeys  a 52-word IDEA encryption or decryption table for IdeaBlock;
//   Rc4State     an RC4 permutation coded call by call, exactly like CodeRC4
//                (the stream indices restart at zero on every call);
//   Rc4Stream    the standard RC4 keystream, continued across calls (the
//                indices i and j are kept), for data cut into arbitrary chunks.
// They can be moved (the source is wiped); every use of a moved-from object
// raises std::logic_error rather than coding with a wiped table or state.
// The Ecb helpers code whole buffers of any size in 8-byte (DES, IDEA) or
// 16-byte (AES) blocks and leave the trailing partial block untouched, as the
// array drivers do.
//
// DES, IDEA, RC4 and ECB coding are legacy: use them to read and write data of
// existing hosts, not for new designs.
#pragma once

// std::span and the rest of this header need C++20. Before that the header
// stops with one message, instead of an error at every use of std::span.
// (MSVC reports the standard in _MSVC_LANG unless /Zc:__cplusplus is given.)
#if defined(_MSVC_LANG) && _MSVC_LANG > __cplusplus
#define KALVEX_CPLUSPLUS _MSVC_LANG
#else
#define KALVEX_CPLUSPLUS __cplusplus
#endif
#if KALVEX_CPLUSPLUS < 202002L
#error \
    "kalvex.hpp needs C++20 (compile with -std=c++20; CMake: link Kalvex::kalvex, which requires cxx_std_20). From C or an older C++, include kalvex.h."
#else
#undef KALVEX_CPLUSPLUS

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "kalvex.h"
#include "kalvex_rc4_keystream.hpp"

namespace kalvex {

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kDesKeySize = 8;
inline constexpr std::size_t kIdeaBlockSize = 8;
inline constexpr std::size_t kIdeaKeySize = 16;
inline constexpr std::size_t kIdeaSubKeyCount = 52;
inline constexpr std::size_t kRc4StateSize = 256;
inline constexpr std::size_t kRc4MaxKeySize = 256;
inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAesKeySize = 16;
// The most bytes one call of an array driver or of CodeRC4 can take (Len is a
// signed 32-bit count).
inline constexpr std::size_t kMaxCallBytes = static_cast<std::size_t>(INT32_MAX);

namespace detail {

// Clears memory in a way the optimiser cannot drop: volatile stores, then a
// barrier that claims to read the bytes.
inline void Wipe(void* data, std::size_t size) noexcept {
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

[[noreturn]] inline void SizeError(const char* what, const std::string& needed, std::size_t got) {
    throw std::invalid_argument(std::string(what) + ": needs " + needed + ", got " +
                                std::to_string(got));
}

inline std::string Bytes(std::size_t n, const char* unit = "bytes") {
    return std::to_string(n) + " " + unit;
}

inline void CheckExact(const char* what, std::size_t needed, std::size_t got,
                       const char* unit = "bytes") {
    if (got != needed) SizeError(what, Bytes(needed, unit), got);
}

// Key material owned by IdeaSubKeys, Rc4State and Rc4Stream: wiped when it
// goes away and when it is moved from. A moved-from object has no key
// material left, and coding with the wiped table or permutation would give
// wrong bytes without a sign, so every use of it raises std::logic_error.
template <typename T>
class OwnedSecret {
  public:
    OwnedSecret() = default;
    OwnedSecret(const OwnedSecret&) = delete;
    OwnedSecret& operator=(const OwnedSecret&) = delete;
    OwnedSecret(OwnedSecret&& other) noexcept : value_(other.value_), live_(other.live_) {
        other.Clear();
    }
    OwnedSecret& operator=(OwnedSecret&& other) noexcept {
        if (this != &other) {
            value_ = other.value_;
            live_ = other.live_;
            other.Clear();
        }
        return *this;
    }
    ~OwnedSecret() { Clear(); }

    // The contents; `type` names the owner in the error of a moved-from one.
    T& Get(const char* type) {
        CheckLive(type);
        return value_;
    }
    const T& Get(const char* type) const {
        CheckLive(type);
        return value_;
    }

  private:
    void CheckLive(const char* type) const {
        if (!live_) {
            throw std::logic_error(std::string("kalvex::") + type +
                                   ": used after it was moved from (its key material is gone)");
        }
    }
    void Clear() noexcept {
        Wipe(&value_, sizeof value_);
        live_ = false;
    }

    T value_{};
    bool live_ = true;
};

inline void CheckCallLength(const char* what, std::size_t got) {
    if (got > kMaxCallBytes) SizeError(what, "at most " + Bytes(kMaxCallBytes), got);
}

inline void CheckRc4Key(std::size_t got) {
    if (got < 1 || got > kRc4MaxKeySize) {
        SizeError("RC4 key", "1 to " + Bytes(kRc4MaxKeySize), got);
    }
}

// The C exports take the highest index (count minus one) of every array.
inline std::int32_t High(std::size_t size) { return static_cast<std::int32_t>(size) - 1; }

// Runs an array driver over `data` in calls of at most kMaxCallBytes rounded
// down to whole blocks; the trailing partial block stays as it is.
template <typename Driver>
std::size_t CodeWholeBlocks(std::span<std::uint8_t> data, std::span<const std::uint8_t> key,
                            Driver driver) {
    constexpr std::size_t kStep = kMaxCallBytes / 8 * 8;
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t done = 0; done < whole;) {
        const std::size_t n = std::min(kStep, whole - done);
        driver(data.data() + done, High(n), key.data(), High(key.size()),
               static_cast<std::int32_t>(n));
        done += n;
    }
    return whole;
}

// The sizes and the names in the messages, per cipher.
struct CipherSizes {
    const char* block_name;
    const char* key_name;
    const char* data_name;
    std::size_t block;
    std::size_t key;
};
inline constexpr CipherSizes kDes{"DES block", "DES key", "DES data", kDesBlockSize, kDesKeySize};
inline constexpr CipherSizes kIdea{"IDEA block", "IDEA key", "IDEA data", kIdeaBlockSize,
                                   kIdeaKeySize};
inline constexpr CipherSizes kAes{"AES block", "AES key", "AES data", kAesBlockSize, kAesKeySize};

using BlockExport = void(KALVEX_CALL*)(std::uint8_t*, std::int32_t, const std::uint8_t*,
                                       std::int32_t);
using ArrayExport = void(KALVEX_CALL*)(std::uint8_t*, std::int32_t, const std::uint8_t*,
                                       std::int32_t, std::int32_t);

inline void CallBlock(const CipherSizes& c, BlockExport code, std::span<std::uint8_t> block,
                      std::span<const std::uint8_t> key) {
    CheckExact(c.block_name, c.block, block.size());
    CheckExact(c.key_name, c.key, key.size());
    code(block.data(), High(block.size()), key.data(), High(key.size()));
}

// An ECB helper over an array driver: any size, in as many calls as needed.
inline std::size_t CallEcb(const CipherSizes& c, ArrayExport driver, std::span<std::uint8_t> data,
                           std::span<const std::uint8_t> key) {
    CheckExact(c.key_name, c.key, key.size());
    return CodeWholeBlocks(data, key, driver);
}

// The array driver as one call: Len = data.size().
inline void CallArray(const CipherSizes& c, ArrayExport driver, std::span<std::uint8_t> data,
                      std::span<const std::uint8_t> key) {
    CheckCallLength(c.data_name, data.size());
    CallEcb(c, driver, data, key);
}

// An ECB helper over a block export, one call per whole block.
inline std::size_t CallEcbByBlocks(const CipherSizes& c, BlockExport code,
                                   std::span<std::uint8_t> data,
                                   std::span<const std::uint8_t> key) {
    CheckExact(c.key_name, c.key, key.size());
    const std::size_t whole = data.size() / c.block * c.block;
    for (std::size_t at = 0; at < whole; at += c.block) {
        code(data.data() + at, High(c.block), key.data(), High(key.size()));
    }
    return whole;
}

}  // namespace detail

// ---- DES -------------------------------------------------------------------

inline void EncodeDES(std::span<std::uint8_t> block, std::span<const std::uint8_t> key) {
    detail::CallBlock(detail::kDes, ::EncodeDES, block, key);
}

inline void DecodeDES(std::span<std::uint8_t> block, std::span<const std::uint8_t> key) {
    detail::CallBlock(detail::kDes, ::DecodeDES, block, key);
}

// One call of the array driver with Len = data.size(): the size / 8 whole
// blocks are coded, the rest stays.
inline void EncodeArrayDES(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    detail::CallArray(detail::kDes, ::EncodeArrayDES, data, key);
}

inline void DecodeArrayDES(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    detail::CallArray(detail::kDes, ::DecodeArrayDES, data, key);
}

// ---- IDEA (this library's key schedule) --------------------------------------

inline void MakeIdeaKey(std::span<const std::uint8_t> key, std::span<std::uint16_t> subkeys,
                        bool encrypt) {
    detail::CheckExact("IDEA key", kIdeaKeySize, key.size());
    detail::CheckExact("IDEA subkey table", kIdeaSubKeyCount, subkeys.size(), "words");
    ::MakeIdeaKey(key.data(), detail::High(key.size()), subkeys.data(),
                  detail::High(subkeys.size()), encrypt ? 1u : 0u);
}

inline void IdeaBlock(std::span<std::uint8_t> block, std::span<const std::uint16_t> subkeys) {
    detail::CheckExact("IDEA block", kIdeaBlockSize, block.size());
    detail::CheckExact("IDEA subkey table", kIdeaSubKeyCount, subkeys.size(), "words");
    ::IdeaBlock(block.data(), detail::High(block.size()), subkeys.data(),
                detail::High(subkeys.size()));
}

inline void EncodeIdea(std::span<std::uint8_t> block, std::span<const std::uint8_t> key) {
    detail::CallBlock(detail::kIdea, ::EncodeIdea, block, key);
}

inline void DecodeIdea(std::span<std::uint8_t> block, std::span<const std::uint8_t> key) {
    detail::CallBlock(detail::kIdea, ::DecodeIdea, block, key);
}

inline void EncodeArrayIdea(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    detail::CallArray(detail::kIdea, ::EncodeArrayIdea, data, key);
}

inline void DecodeArrayIdea(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    detail::CallArray(detail::kIdea, ::DecodeArrayIdea, data, key);
}

// An IDEA subkey table that owns its 52 words and wipes them on destruction.
// Built once from a key, it codes any number of blocks with IdeaBlock.
class IdeaSubKeys {
  public:
    enum class Direction { kEncrypt, kDecrypt };

    IdeaSubKeys(std::span<const std::uint8_t> key, Direction direction) {
        MakeIdeaKey(key, words_.Get(kName), direction == Direction::kEncrypt);
    }
    static IdeaSubKeys Encryption(std::span<const std::uint8_t> key) {
        return IdeaSubKeys(key, Direction::kEncrypt);
    }
    static IdeaSubKeys Decryption(std::span<const std::uint8_t> key) {
        return IdeaSubKeys(key, Direction::kDecrypt);
    }

    // A move takes the words and leaves the source wiped; using the source
    // afterwards raises std::logic_error.
    IdeaSubKeys(IdeaSubKeys&&) noexcept = default;
    IdeaSubKeys& operator=(IdeaSubKeys&&) noexcept = default;

    // Runs IdeaBlock on one 8-byte block.
    void Apply(std::span<std::uint8_t> block) const { IdeaBlock(block, words()); }

    std::span<const std::uint16_t, kIdeaSubKeyCount> words() const { return words_.Get(kName); }

  private:
    static constexpr const char* kName = "IdeaSubKeys";
    detail::OwnedSecret<std::array<std::uint16_t, kIdeaSubKeyCount> > words_;
};

// ---- RC4 ---------------------------------------------------------------------

// Key setup with KeyLen = key.size() (1 to 256 bytes).
inline void MakeRC4Key(std::span<std::uint8_t> state, std::span<const std::uint8_t> key) {
    detail::CheckExact("RC4 state", kRc4StateSize, state.size());
    detail::CheckRc4Key(key.size());
    ::MakeRC4Key(state.data(), detail::High(state.size()), key.data(), detail::High(key.size()),
                 static_cast<std::int32_t>(key.size()));
}

// One CodeRC4 call over the whole of `data` (the indices start at zero).
inline void CodeRC4(std::span<std::uint8_t> data, std::span<std::uint8_t> state) {
    detail::CheckCallLength("RC4 data", data.size());
    detail::CheckExact("RC4 state", kRc4StateSize, state.size());
    ::CodeRC4(data.data(), detail::High(data.size()), static_cast<std::int32_t>(data.size()),
              state.data(), detail::High(state.size()));
}

// An RC4 permutation coded call by call, exactly like CodeRC4: every Code call
// starts its indices from zero on the permutation the previous call left.
// Data coded in pieces is decoded with pieces of the same lengths.
class Rc4State {
  public:
    explicit Rc4State(std::span<const std::uint8_t> key) { MakeRC4Key(state_.Get(kName), key); }

    // A move takes the permutation and leaves the source wiped; using the
    // source afterwards raises std::logic_error.
    Rc4State(Rc4State&&) noexcept = default;
    Rc4State& operator=(Rc4State&&) noexcept = default;

    // One CodeRC4 call (at most kMaxCallBytes bytes).
    void Code(std::span<std::uint8_t> data) { CodeRC4(data, state_.Get(kName)); }

    std::span<const std::uint8_t, kRc4StateSize> bytes() const { return state_.Get(kName); }

  private:
    static constexpr const char* kName = "Rc4State";
    detail::OwnedSecret<std::array<std::uint8_t, kRc4StateSize> > state_;
};

// The standard RC4 keystream continued across calls: the indices i and j are
// kept from one Code call to the next, so coding a message in chunks of any
// sizes gives the same bytes as coding it at once. The permutation comes from
// MakeRC4Key; a fresh stream's first Code call of n bytes equals CodeRC4 of n
// bytes. Restart() sets i = j = 0 on the current permutation, which is what
// each new CodeRC4 call does: coding piece by piece with a Restart() before
// each piece reproduces the call-by-call form for pieces of any length.
class Rc4Stream {
  public:
    explicit Rc4Stream(std::span<const std::uint8_t> key) { MakeRC4Key(stream_.Get(kName).s, key); }

    // A move takes the permutation and the indices and leaves the source
    // wiped; using the source afterwards raises std::logic_error.
    Rc4Stream(Rc4Stream&&) noexcept = default;
    Rc4Stream& operator=(Rc4Stream&&) noexcept = default;

    // The library's keystream routine with the indices carried over. It runs
    // on a local copy of the permutation: the data bytes could alias the
    // member array, which would make the compiler reload it after every
    // store to the data.
    void Code(std::span<std::uint8_t> data) {
        State& state = stream_.Get(kName);
        std::array<std::uint8_t, kRc4StateSize> s = state.s;
        detail::Rc4Keystream(data, s, state.i, state.j);
        state.s = s;
        detail::Wipe(s.data(), s.size());
    }

    void Restart() {
        State& state = stream_.Get(kName);
        state.i = state.j = 0;
    }

    std::span<const std::uint8_t, kRc4StateSize> bytes() const { return stream_.Get(kName).s; }

  private:
    struct State {
        std::array<std::uint8_t, kRc4StateSize> s;
        std::uint8_t i;
        std::uint8_t j;
    };
    static constexpr const char* kName = "Rc4Stream";
    detail::OwnedSecret<State> stream_;
};

// ---- AES-128 -------------------------------------------------------------------

inline void EncodeAes(std::span<std::uint8_t> block, std::span<const std::uint8_t> key) {
    detail::CallBlock(detail::kAes, ::EncodeAes, block, key);
}

inline void DecodeAes(std::span<std::uint8_t> block, std::span<const std::uint8_t> key) {
    detail::CallBlock(detail::kAes, ::DecodeAes, block, key);
}

// ---- ECB over whole buffers ------------------------------------------------------
//
// Each codes every whole block of `data`, of any size, and leaves the trailing
// size mod block bytes untouched. Returns the number of bytes coded.

inline std::size_t EncodeDesEcb(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    return detail::CallEcb(detail::kDes, ::EncodeArrayDES, data, key);
}

inline std::size_t DecodeDesEcb(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    return detail::CallEcb(detail::kDes, ::DecodeArrayDES, data, key);
}

inline std::size_t EncodeIdeaEcb(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    return detail::CallEcb(detail::kIdea, ::EncodeArrayIdea, data, key);
}

inline std::size_t DecodeIdeaEcb(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    return detail::CallEcb(detail::kIdea, ::DecodeArrayIdea, data, key);
}

// AES has no array driver: the blocks go through EncodeAes one by one.
inline std::size_t EncodeAesEcb(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    return detail::CallEcbByBlocks(detail::kAes, ::EncodeAes, data, key);
}

inline std::size_t DecodeAesEcb(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
    return detail::CallEcbByBlocks(detail::kAes, ::DecodeAes, data, key);
}

}  // namespace kalvex

#endif  // C++20
