// SPDX-License-Identifier: MIT
// Hex text and bytes: FromHex for the known-answer data, ToHex for
// comparisons and failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvex::test {

// Two hex digits a byte, byte 0 first; either case. Anything else throws, so
// a mistyped vector fails loudly instead of turning into other bytes.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
    auto nibble = [hex](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("not a hex digit in \"" + std::string(hex) + "\"");
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return bytes;
}

// Lower-case hex of any contiguous run of unsigned integers, most significant
// digit first within an element. Bytes run together ("0a1b"); wider words are
// separated by spaces so that a table of them stays readable.
template <std::ranges::contiguous_range Range>
std::string ToHex(const Range& elements) {
    using T = std::ranges::range_value_t<Range>;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const T& x : elements) {
        if (sizeof(T) > 1 && !hex.empty()) hex += ' ';
        for (int shift = static_cast<int>(sizeof(T)) * 8 - 4; shift >= 0; shift -= 4) {
            hex += kDigits[(static_cast<unsigned long long>(x) >> shift) & 0xF];
        }
    }
    return hex;
}

}  // namespace kalvex::test
