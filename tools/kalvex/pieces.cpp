// SPDX-License-Identifier: MIT
#include "pieces.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "errors.hpp"

namespace kalvex::tool {

namespace {

constexpr const char kHint[] =
    "give whole numbers of bytes separated by commas, e.g. --pieces 10,14";

// One length; `where` names it in messages ("--pieces: piece 2").
std::uint64_t ParseLength(std::string_view text, const std::string& where) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error == std::errc::invalid_argument || stop != end) {
        throw ToolError(kExitUsage, where + " is '" + std::string(text) +
                                        "', not a length in bytes (" + kHint + ")");
    }
    if (error == std::errc::result_out_of_range) {
        throw ToolError(kExitUsage,
                        where + " (" + std::string(text) + " bytes) is far longer than any input");
    }
    return value;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::vector<std::uint64_t> ParsePieceList(const std::vector<std::string>& texts) {
    std::vector<std::uint64_t> pieces;
    for (const std::string& text : texts) {
        std::string_view rest = text;
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string_view field = rest.substr(0, comma);
            const std::string where = "--pieces: piece " + std::to_string(pieces.size() + 1);
            if (field.empty()) throw ToolError(kExitUsage, where + " is empty (" + kHint + ")");
            pieces.push_back(ParseLength(field, where));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return pieces;
}

std::vector<std::uint64_t> ReadPiecesFile(const std::string& path) {
    const std::string name = "pieces file '" + path + "'";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw ToolError(kExitInput, "cannot open " + name + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) throw ToolError(kExitInput, "cannot read " + name + ": " + std::strerror(error));
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    std::vector<std::uint64_t> pieces;
    bool field_empty = true;  // no length since the start or the last comma
    std::size_t line = 1;
    for (std::size_t at = 0; at < rest.size();) {
        const char c = rest[at];
        if (c == ',') {
            if (field_empty) {
                throw ToolError(kExitUsage, name + ": line " + std::to_string(line) +
                                                " has a comma with no length before it");
            }
            field_empty = true;
            ++at;
            continue;
        }
        if (IsBlank(c)) {
            line += c == '\n';
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < rest.size() && rest[end] != ',' && !IsBlank(rest[end])) ++end;
        pieces.push_back(ParseLength(rest.substr(at, end - at),
                                     name + ": piece " + std::to_string(pieces.size() + 1)));
        field_empty = false;
        at = end;
    }
    if (pieces.empty()) throw ToolError(kExitUsage, name + " holds no lengths");
    if (field_empty)
        throw ToolError(kExitUsage, name + " ends with a comma and no length after it");
    return pieces;
}

std::uint64_t ParsePieceSize(const std::string& text) {
    const std::uint64_t size = ParseLength(text, "--piece-size");
    if (size == 0) throw ToolError(kExitUsage, "--piece-size: a piece has at least 1 byte");
    return size;
}

}  // namespace kalvex::tool
