// SPDX-License-Identifier: MIT
#include "hex.hpp"

#include <string>

#include "errors.hpp"

namespace kalvex::tool {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void Fail(std::string_view what, const std::string& detail) {
    throw ToolError(kExitBadHex, std::string(what) + ": " + detail);
}

}  // namespace

SecretBytes ParseHex(std::string_view text, std::string_view what) {
    SecretBytes out;
    out.Reserve(text.size() / 2);
    int high = -1;  // the first digit of a byte, while its second is awaited
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto position = [at] { return "character " + std::to_string(at + 1); };
        if (IsBlank(c)) {
            if (high >= 0) Fail(what, position() + " splits a byte (hex digits come in pairs)");
            continue;
        }
        const int v = HexValue(c);
        if (v < 0) Fail(what, position() + " is not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.Push(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) Fail(what, "odd number of hex digits (the last byte lacks its second digit)");
    return out;
}

}  // namespace kalvex::tool
