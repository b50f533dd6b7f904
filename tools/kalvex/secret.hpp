// SPDX-License-Identifier: MIT
// A byte buffer for key material that is wiped when it goes away, and the
// wiping of memory that held key text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kalvex.hpp"

namespace kalvex::tool {

class SecretBytes {
  public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        Clear();
        bytes_ = std::move(other.bytes_);
        return *this;
    }
    ~SecretBytes() { Clear(); }

    // Reserves the final capacity first so no reallocation leaves a copy behind.
    void Reserve(std::size_t n) { bytes_.reserve(n); }
    void Push(std::uint8_t b) { bytes_.push_back(b); }
    std::span<const std::uint8_t> view() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t capacity() const { return bytes_.capacity(); }

  private:
    void Clear() noexcept {
        if (bytes_.capacity() != 0) kalvex::detail::Wipe(bytes_.data(), bytes_.capacity());
        bytes_.clear();
    }
    std::vector<std::uint8_t> bytes_;
};

// Clears the 64 KiB of stack below the caller, where a library routine that
// has returned (the argument parser) can have left copies of key text.
void BurnStack() noexcept;

// Wipes a string's characters (a key given as text) before it is released.
inline void WipeString(std::string& s) noexcept {
    if (!s.empty()) kalvex::detail::Wipe(s.data(), s.size());
    s.clear();
}

}  // namespace kalvex::tool
