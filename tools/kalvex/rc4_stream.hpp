// SPDX-License-Identifier: MIT
// The tool's RC4 stream: the library's own RC4 backend with the generator's
// indices carried from one call to the next (the tool links the static
// library's internal routines beside the exports), so that a file coded in
// chunks of any sizes gives the bytes of one CodeRC4 call over the whole.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kalvex.hpp"
#include "rc4/rc4_backends.hpp"

namespace kalvex::tool {

class Rc4Stream {
  public:
    // The key is checked, and the permutation set up, by MakeRC4Key.
    explicit Rc4Stream(std::span<const std::uint8_t> key) { kalvex::MakeRC4Key(state_, key); }

    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;
    ~Rc4Stream() {
        kalvex::detail::Wipe(state_.data(), state_.size());
        kalvex::detail::Wipe(&position_, sizeof position_);
    }

    void Code(std::span<std::uint8_t> data) {
        kalvex::common::FirstSupported<rc4::kBackendList>().code(data, state_, position_);
    }

    // Back to i = j = 0 on the current permutation, as each CodeRC4 call.
    void Restart() { position_ = {}; }

  private:
    std::array<std::uint8_t, rc4::kStateSize> state_{};
    rc4::Position position_;
};

}  // namespace kalvex::tool
