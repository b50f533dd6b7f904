// Portable RC4: the published key scheduling and keystream generation.
#include "common/wipe.hpp"
#include "rc4/rc4.hpp"

namespace kalvex::rc4 {

void MakeRC4Key(std::span<std::uint8_t, kRc4StateSize> state, std::span<const std::uint8_t> key) {
    std::array<std::uint8_t, kRc4StateSize> expanded{};
    common::WipeOnExit wipe_expanded(expanded);
    if (!key.empty()) {
        for (std::size_t i = 0; i < kRc4StateSize; ++i) expanded[i] = key[i % key.size()];
    }
    for (std::size_t i = 0; i < kRc4StateSize; ++i) state[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < kRc4StateSize; ++i) {
        j = static_cast<std::uint8_t>(j + state[i] + expanded[i]);
        const std::uint8_t held = state[i];
        state[i] = state[j];
        state[j] = held;
    }
    j = 0;
}

void CodeRC4(std::span<std::uint8_t> data, std::span<std::uint8_t, kRc4StateSize> state) {
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    for (std::uint8_t& byte : data) {
        i = static_cast<std::uint8_t>(i + 1);
        const std::uint8_t si = state[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint8_t sj = state[j];
        state[i] = sj;
        state[j] = si;
        byte ^= state[static_cast<std::uint8_t>(si + sj)];
    }
}

}  // namespace kalvex::rc4
