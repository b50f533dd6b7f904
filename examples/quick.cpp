// SPDX-License-Identifier: MIT
// ECB over a whole buffer with the C++ API: the sizes are checked, the tail is kept.
#include <cstdio>
#include <vector>

#include "kalvex.hpp"

int main() {
    const std::vector<std::uint8_t> key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    std::vector<std::uint8_t> record = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't', 'h', 'e'};
    kalvex::EncodeDesEcb(record, key);  // one whole block; the last 2 bytes stay
    for (std::uint8_t byte : record) std::printf("%02x", byte);
    kalvex::DecodeDesEcb(record, key);  // a 5-byte key would throw std::invalid_argument
    std::printf("\n%.10s\n", reinterpret_cast<const char*>(record.data()));
}
