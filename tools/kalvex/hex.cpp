// SPDX-License-Identifier: MIT
#include "hex.hpp"

#include <cstdio>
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

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == '-';
}

[[noreturn]] void Fail(std::string_view what, const std::string& detail) {
    throw ToolError(kExitBadHex, std::string(what) + ": " + detail + " (" + kKeyForms + ")");
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

const char kKeyForms[] =
    "a key is hex digits, two per byte, as 0123456789abcdef, 0x0123456789ABCDEF or "
    "01:23:45:67:89:ab:cd:ef (blanks, ':' or '-' between bytes); --key-format raw takes a "
    "key file's own bytes";

SecretBytes ParseHex(std::string_view text, std::string_view what) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    SecretBytes out;
    out.Reserve(text.size() / 2);
    int high = -1;            // the first digit of a byte, while its second is awaited
    bool group_start = true;  // at the start or after a separator, where 0x may come
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto position = [at] { return "character " + std::to_string(at + 1); };
        if (IsSeparator(c)) {
            if (high >= 0) Fail(what, position() + " splits a byte (hex digits come in pairs)");
            group_start = true;
            continue;
        }
        if (group_start && c == '0' && at + 1 < text.size() &&
            (text[at + 1] == 'x' || text[at + 1] == 'X')) {
            ++at;
            group_start = false;
            continue;
        }
        group_start = false;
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

void PromptForKey() {
    std::fputs("Key (hex): ", stderr);
    std::fflush(stderr);
}

SecretBytes KeyFromText(std::span<char> text, std::size_t got, bool raw, std::string_view what) {
    const auto wipe_text = [&] { kalvex::detail::Wipe(text.data(), text.size()); };
    if (got >= text.size()) {
        wipe_text();
        throw ToolError(kExitKeyLength, std::string(what) + ": longer than any key (" +
                                            std::to_string(text.size()) + " characters or more)");
    }
    if (raw) {
        SecretBytes key;
        key.Reserve(got);
        for (std::size_t k = 0; k < got; ++k) key.Push(static_cast<std::uint8_t>(text[k]));
        wipe_text();
        return key;
    }
    try {
        SecretBytes key = ParseHex(std::string_view(text.data(), got), what);
        wipe_text();
        return key;
    } catch (...) {
        wipe_text();
        throw;
    }
}

}  // namespace kalvex::tool
