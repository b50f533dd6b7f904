// SPDX-License-Identifier: MIT
// File signatures, checked field by field, and the naming of what a
// plaintext is: a signature's file type, else text (its encoding and its
// format by its own checks), else fixed-length records, else data.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "identify.hpp"
#include "models.hpp"

namespace kalvex::identify {

namespace detail {

namespace {

// Bits that a field holding one of `choices` values out of `space` is worth.
double Choice(double choices, double space) { return std::log2(space / choices); }

bool StartsWith(std::span<const std::uint8_t> p, std::string_view text, std::size_t at = 0) {
    if (p.size() < at + text.size()) return false;
    return std::memcmp(p.data() + at, text.data(), text.size()) == 0;
}

std::uint32_t Le16(std::span<const std::uint8_t> p, std::size_t at) {
    return p[at] | static_cast<std::uint32_t>(p[at + 1]) << 8;
}

std::uint32_t Le32(std::span<const std::uint8_t> p, std::size_t at) {
    return Le16(p, at) | Le16(p, at + 2) << 16;
}

double Gzip(std::span<const std::uint8_t> p) {
    if (p.size() < 10 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8 || (p[3] & 0xe0) != 0) return 0;
    double bits = 24 + 3;
    if (p[8] == 0 || p[8] == 2 || p[8] == 4) bits += Choice(3, 256);  // extra flags
    if (p[9] <= 13 || p[9] == 255) bits += Choice(15, 256);           // operating system
    const std::uint32_t mtime = Le32(p, 4);
    // None, or a time between 2000 and 2040.
    if (mtime == 0 || (mtime >= 946684800u && mtime < 2208988800u)) {
        bits += Choice(2208988800.0 - 946684800.0, 4294967296.0);
    }
    return bits;
}

double Zip(std::span<const std::uint8_t> p) {
    if (StartsWith(p, "PK\x05\x06") && p.size() >= 22) return 32 + 32;  // empty archive
    if (!StartsWith(p, "PK\x03\x04") || p.size() < 30) return 0;
    double bits = 32;
    if (p[4] <= 63 && (p[5] == 0 || p[5] == 3)) bits += Choice(64 * 2, 65536);  // version
    const std::uint32_t method = Le16(p, 8);
    constexpr std::array<std::uint32_t, 9> kMethods = {0, 8, 9, 12, 14, 93, 95, 98, 99};
    if (std::find(kMethods.begin(), kMethods.end(), method) != kMethods.end()) {
        bits += Choice(kMethods.size(), 65536);
    }
    const std::uint32_t name = Le16(p, 26);
    if (name >= 1 && name < 1024) bits += Choice(1023, 65536);
    if (Le16(p, 28) < 1024) bits += Choice(1024, 65536);
    // The file name, in printable characters.
    for (std::size_t k = 30; k < 30 + name && k < p.size(); ++k) {
        if (p[k] < 0x20 || p[k] >= 0x7f) break;
        bits += Choice(95, 256);
    }
    return bits;
}

bool Digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

struct Signature {
    const char* name;
    double (*bits)(std::span<const std::uint8_t>);
};

constexpr Signature kSignatures[] = {
    {"PNG image",
     [](std::span<const std::uint8_t> p) -> double {
         if (!StartsWith(p, "\x89PNG\r\n\x1a\n")) return 0;
         return StartsWith(p, std::string_view("\0\0\0\x0dIHDR", 8), 8) ? 128 : 64;
     }},
    {"SQLite 3 database",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, std::string_view("SQLite format 3\0", 16)) ? 128 : 0;
     }},
    {"gzip compressed data", Gzip},
    {"Zip archive", Zip},
    {"PDF document",
     [](std::span<const std::uint8_t> p) -> double {
         if (!StartsWith(p, "%PDF-") || p.size() < 8) return 0;
         return 40 + (Digit(p[5]) && p[6] == '.' && Digit(p[7]) ? 8 + 2 * Choice(10, 256) : 0);
     }},
    {"JPEG image",
     [](std::span<const std::uint8_t> p) -> double {
         if (p.size() < 11 || p[0] != 0xff || p[1] != 0xd8 || p[2] != 0xff) return 0;
         return 24 + (StartsWith(p, std::string_view("JFIF\0", 5), 6) ||
                              StartsWith(p, std::string_view("Exif\0", 5), 6)
                          ? 40
                          : 0);
     }},
    {"GIF image",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, "GIF87a") || StartsWith(p, "GIF89a") ? 47 : 0;
     }},
    {"bzip2 compressed data",
     [](std::span<const std::uint8_t> p) -> double {
         if (!StartsWith(p, "BZh") || p.size() < 10 || p[3] < '1' || p[3] > '9') return 0;
         return 24 + Choice(9, 256) + (StartsWith(p, "1AY&SY", 4) ? 48 : 0);
     }},
    {"XZ compressed data",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, std::string_view("\xfd"
                                               "7zXZ\0",
                                               6))
                    ? 48
                    : 0;
     }},
    {"7-zip archive",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, "7z\xbc\xaf\x27\x1c") ? 48 : 0;
     }},
    {"Zstandard compressed data",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, "\x28\xb5\x2f\xfd") ? 32 : 0;
     }},
    {"OLE2 compound document (legacy Office)",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1") ? 64 : 0;
     }},
    {"ELF executable",
     [](std::span<const std::uint8_t> p) -> double {
         if (!StartsWith(p,
                         "\x7f"
                         "ELF") ||
             p.size() < 7)
             return 0;
         return 32 + ((p[4] == 1 || p[4] == 2) && (p[5] == 1 || p[5] == 2) && p[6] == 1
                          ? 2 * Choice(2, 256) + 8
                          : 0);
     }},
    {"RIFF file (WAVE, AVI, WebP)",
     [](std::span<const std::uint8_t> p) -> double {
         if (!StartsWith(p, "RIFF") || p.size() < 12) return 0;
         return 32 +
                (StartsWith(p, "WAVE", 8) || StartsWith(p, "AVI ", 8) || StartsWith(p, "WEBP", 8)
                     ? 32 - 2
                     : 0);
     }},
    {"Ogg data",
     [](std::span<const std::uint8_t> p) -> double {
         return StartsWith(p, std::string_view("OggS\0", 5)) ? 40 : 0;
     }},
    {"zlib compressed data",
     [](std::span<const std::uint8_t> p) -> double {
         // The header's check bits make the first two bytes a multiple of 31.
         if (p.size() < 2 || (p[0] & 0x0f) != 8 || (p[0] >> 4) > 7 ||
             ((p[0] << 8) | p[1]) % 31 != 0) {
             return 0;
         }
         return Choice(8.0 * 65536 / 31 / 8, 65536);
     }},
};

}  // namespace

SignatureHit MatchSignature(std::span<const std::uint8_t> plain) {
    SignatureHit best;
    for (const Signature& s : kSignatures) {
        const double bits = s.bits(plain);
        if (bits > best.bits) best = {s.name, bits};
    }
    return best;
}

namespace {

// The text of a plaintext: its encoding and its characters below 128 (other
// characters as 'x'), for the checks of the formats.
struct Text {
    std::string encoding;
    std::string ascii;
};

bool TextUnit(std::uint32_t u) {
    return (u >= 0x20 && u < 0x7f) || u == '\t' || u == '\n' || u == '\r' || u == 0x0c ||
           (u >= 0xa0 && u < 0xd800) || (u >= 0xe000 && u < 0xfffe);
}

bool Utf16Text(std::span<const std::uint8_t> p, bool little, std::size_t from, Text& text) {
    std::size_t good = 0, units = 0;
    for (std::size_t k = from; k + 1 < p.size(); k += 2) {
        const std::uint32_t u = little ? Le16(p, k) : (p[k] << 8 | p[k + 1]);
        ++units;
        // Surrogate pairs count as text.
        if (TextUnit(u) || (u >= 0xd800 && u < 0xe000)) ++good;
        text.ascii.push_back(u < 0x80 ? static_cast<char>(u) : 'x');
    }
    return units >= 2 && good * 100 >= units * 95;
}

// Valid UTF-8 with at least one character beyond ASCII; a sequence cut off
// by the end of the sample is allowed.
bool Utf8(std::span<const std::uint8_t> p) {
    bool beyond = false;
    for (std::size_t k = 0; k < p.size();) {
        const std::uint8_t b = p[k];
        std::size_t more = 0;
        std::uint32_t min = 0;
        if (b < 0x80) {
            ++k;
            continue;
        }
        if (b >= 0xc2 && b < 0xe0) {
            more = 1, min = 0x80;
        } else if (b >= 0xe0 && b < 0xf0) {
            more = 2, min = 0x800;
        } else if (b >= 0xf0 && b < 0xf5) {
            more = 3, min = 0x10000;
        } else {
            return false;
        }
        std::uint32_t cp = b & (0x3f >> more);
        for (std::size_t m = 1; m <= more; ++m) {
            if (k + m >= p.size()) return true;  // a character cut by the end of the sample
            if ((p[k + m] & 0xc0) != 0x80) return false;
            cp = cp << 6 | (p[k + m] & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) return false;
        beyond = true;
        k += more + 1;
    }
    return beyond;
}

bool ByteText(std::span<const std::uint8_t> p, std::size_t from, Text& text) {
    std::size_t other = 0, high = 0, undefined1252 = 0;
    for (std::size_t k = from; k < p.size(); ++k) {
        const std::uint8_t b = p[k];
        const std::size_t cls = ByteClass(b);
        if (cls == 2) {
            ++high;
            if (b == 0x81 || b == 0x8d || b == 0x8f || b == 0x90 || b == 0x9d) ++undefined1252;
        } else if (cls != 0 && b != 0x0c) {
            ++other;
        }
        text.ascii.push_back(b < 0x80 ? static_cast<char>(b) : 'x');
    }
    const std::size_t n = p.size() - from;
    if (n == 0 || other * 100 > n || high * 4 > n) return false;
    if (high == 0) {
        text.encoding = "ASCII";
    } else if (Utf8(p.subspan(from))) {
        text.encoding = "UTF-8";
    } else if (undefined1252 == 0) {
        text.encoding = "Windows-1252";
    } else {
        text.encoding = "8-bit";
    }
    return true;
}

bool FindText(std::span<const std::uint8_t> p, Text& text) {
    if (p.size() >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        text.encoding = "UTF-16LE with BOM";
        return Utf16Text(p, true, 2, text);
    }
    if (p.size() >= 2 && p[0] == 0xfe && p[1] == 0xff) {
        text.encoding = "UTF-16BE with BOM";
        return Utf16Text(p, false, 2, text);
    }
    if (StartsWith(p, "\xef\xbb\xbf")) {
        const bool found = ByteText(p, 3, text);
        text.encoding = "UTF-8 with BOM";
        return found;
    }
    std::size_t zero[2] = {0, 0};
    for (std::size_t k = 0; k < p.size(); ++k) zero[k & 1] += p[k] == 0;
    const std::size_t pairs = p.size() / 2;
    if (pairs >= 2 && zero[1] * 10 >= pairs * 3 && zero[0] * 20 <= pairs) {
        text.encoding = "UTF-16LE";
        return Utf16Text(p, true, 0, text);
    }
    if (pairs >= 2 && zero[0] * 10 >= pairs * 3 && zero[1] * 20 <= pairs) {
        text.encoding = "UTF-16BE";
        return Utf16Text(p, false, 0, text);
    }
    return ByteText(p, 0, text);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The complete lines (the last, maybe cut by the sample, is left out unless
// the text is short).
std::vector<std::string_view> Lines(std::string_view s, std::size_t most) {
    std::vector<std::string_view> lines;
    while (lines.size() < most) {
        const std::size_t end = s.find('\n');
        if (end == std::string_view::npos) break;
        std::string_view line = s.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        s.remove_prefix(end + 1);
    }
    if (lines.size() < most && !Trim(s).empty() && lines.size() < 2) lines.push_back(s);
    return lines;
}

std::size_t CountOutsideQuotes(std::string_view line, char delimiter) {
    std::size_t n = 0;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == delimiter && !quoted) ++n;
    }
    return n;
}

const char* Delimited(const std::vector<std::string_view>& lines) {
    std::vector<std::string_view> rows;
    for (std::string_view line : lines) {
        if (!Trim(line).empty()) rows.push_back(line);
    }
    if (rows.size() < 2) return nullptr;
    for (char delimiter : {',', ';', '\t', '|'}) {
        const std::size_t n = CountOutsideQuotes(rows[0], delimiter);
        if (n == 0) continue;
        bool same = true;
        for (std::string_view row : rows) same = same && CountOutsideQuotes(row, delimiter) == n;
        if (same) return delimiter == '\t' ? "tab-separated values" : "CSV text";
    }
    return nullptr;
}

bool Ini(const std::vector<std::string_view>& lines) {
    std::size_t sections = 0, pairs = 0, other = 0;
    for (std::string_view raw : lines) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            ++sections;
        } else if (line.find('=') != std::string_view::npos && line.find('=') > 0) {
            ++pairs;
        } else {
            ++other;
        }
    }
    return sections >= 1 && pairs >= 1 && other * 10 <= sections + pairs;
}

const char* TextFormat(std::string_view ascii) {
    const std::string_view body = Trim(ascii);
    const std::string head = Lower(body.substr(0, 512));
    if (head.starts_with("<!doctype html") || head.starts_with("<html") ||
        (head.starts_with("<") && head.find("<html") != std::string::npos)) {
        return "HTML document";
    }
    if (head.starts_with("<?xml") ||
        (head.size() > 2 && head[0] == '<' && std::isalpha(static_cast<unsigned char>(head[1])) &&
         head.find('>') != std::string::npos)) {
        return "XML document";
    }
    if (!body.empty() && (body[0] == '{' || body[0] == '[')) {
        const std::string_view rest = Trim(body.substr(1));
        if (!rest.empty() && std::strchr("\"{[]}-0123456789tfn", rest[0]) != nullptr) {
            return "JSON text";
        }
    }
    const std::vector<std::string_view> lines = Lines(ascii, 40);
    if (Ini(lines)) return "INI configuration";
    if (const char* delimited = Delimited(lines)) return delimited;
    return "text";
}

}  // namespace

}  // namespace detail

std::string NameKind(std::span<const std::uint8_t> plain) {
    using namespace detail;
    if (plain.empty()) return "empty";
    const SignatureHit signature = MatchSignature(plain);
    if (signature.name != nullptr && signature.bits >= 24) return signature.name;
    Text text;
    if (FindText(plain, text)) return std::string(TextFormat(text.ascii)) + ", " + text.encoding;
    const RecordEvidence records = RecordBits(plain);
    if (records.bits >= kPlausibleBits && records.length > 1) {
        return "fixed-length records of " + std::to_string(records.length) + " bytes";
    }
    return "data";
}

}  // namespace kalvex::identify
