// SPDX-License-Identifier: MIT
#include "identify_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#if KALVEX_HAVE_LIBMAGIC
#include <magic.h>
#endif

#include "errors.hpp"
#include "files.hpp"
#include "hex.hpp"
#include "kalvex_identify.h"
#include "secret.hpp"

namespace kalvex::tool {

namespace {

constexpr const char* kCipherNames[] = {"des", "idea", "aes", "rc4"};
// libmagic names the kind of this many of the best matches.
constexpr std::size_t kMagicMatches = 3;

// A buffer that may hold plaintext or key text, wiped when it goes.
class WipedBuffer {
  public:
    ~WipedBuffer() {
        if (!bytes.empty()) kalvex::detail::Wipe(bytes.data(), bytes.size());
    }
    std::vector<std::uint8_t> bytes;
};

void ReadAll(Input& in, WipedBuffer& out) {
    std::size_t got = 0;
    for (;;) {
        if (out.bytes.size() - got < (1u << 20)) {
            // Grow through a wiped copy: no plaintext left behind in freed memory.
            WipedBuffer bigger;
            bigger.bytes.resize(out.bytes.size() * 2 + (1u << 20));
            if (got != 0) std::memcpy(bigger.bytes.data(), out.bytes.data(), got);
            std::swap(bigger.bytes, out.bytes);
        }
        const std::size_t n =
            in.ReadFull(std::span(out.bytes).subspan(got, out.bytes.size() - got));
        got += n;
        if (got < out.bytes.size()) break;
    }
    kalvex::detail::Wipe(out.bytes.data() + got, out.bytes.size() - got);
    out.bytes.resize(got);
}

// The candidate keys with where each came from: one key a line of the keys
// file (blank lines and '#' comments skipped), then every --key.
struct Keys {
    std::vector<SecretBytes> keys;
    std::vector<std::string> sources;
};

void ReadKeysFile(const std::string& path, Keys& keys) {
    Input in(path);
    WipedBuffer text;
    ReadAll(in, text);
    const std::string_view all(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size());
    std::size_t line_number = 0;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        ++line_number;
        const std::size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        const std::string where = "keys file '" + path + "' line " + std::to_string(line_number);
        keys.keys.push_back(ParseHex(line, where));
        keys.sources.push_back(path + ":" + std::to_string(line_number));
    }
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* Sureness(double score) {
    return score >= 128 ? "certain" : score >= 64 ? "very likely" : "plausible";
}

// libmagic's description of a plaintext sample, or "" where it has none
// better than "data" (or is not built in).
class Magic {
  public:
    Magic() {
#if KALVEX_HAVE_LIBMAGIC
        cookie_ = magic_open(MAGIC_NONE);
        if (cookie_ != nullptr && magic_load(cookie_, nullptr) != 0) {
            magic_close(cookie_);
            cookie_ = nullptr;
        }
#endif
    }
    ~Magic() {
#if KALVEX_HAVE_LIBMAGIC
        if (cookie_ != nullptr) magic_close(cookie_);
#endif
    }
    std::string Describe([[maybe_unused]] std::span<const std::uint8_t> plain) {
#if KALVEX_HAVE_LIBMAGIC
        if (cookie_ == nullptr) return "";
        const char* text = magic_buffer(cookie_, plain.data(), plain.size());
        if (text == nullptr || std::strcmp(text, "data") == 0) return "";
        return text;
#else
        return "";
#endif
    }

  private:
#if KALVEX_HAVE_LIBMAGIC
    magic_t cookie_ = nullptr;
#endif
};

struct Result {
    kalvex_identify_result* result = nullptr;
    ~Result() { kalvex_identify_free(result); }
};

}  // namespace

CLI::App* AddIdentifyCommand(CLI::App& app, IdentifyOptions& o) {
    CLI::App* sub = app.add_subcommand(
        "identify", "find which candidate key and cipher (and RC4 pieces) coded a file");
    sub->add_option("--in", o.in, "the coded file ('-': standard input)")->required();
    sub->add_option("--keys-file", o.keys_file,
                    "candidate keys in hex, one a line ('#' starts a comment)");
    o.keys_option = sub->add_option("--key", o.keys, "a further candidate key in hex (repeatable)");
    sub->add_flag("--json", o.json, "one JSON object on standard output");
    sub->add_option("--sample", o.sample,
                    "bytes from the start decoded under every candidate (default 65536)")
        ->check(CLI::Range(std::size_t{64}, std::size_t{1} << 30));
    sub->footer(
        "Examples:\n"
        "  kalvex identify --in data.bin --keys-file candidates.txt\n"
        "  kalvex identify --in data.bin --keys-file candidates.txt --key 0102030405 --json\n"
        "Keys: one a line in hex, as --key takes them; blank lines and '#' comments skipped.\n"
        "Exit codes: 0 a plausible match, 10 none; the others see kalvex --help.\n");
    return sub;
}

int RunIdentify(IdentifyOptions& o) {
    Keys keys;
    if (!o.keys_file.empty()) {
        if (o.keys_file == "-" && o.in == "-") {
            throw ToolError(kExitUsage, "--keys-file - and --in - cannot both be standard input");
        }
        ReadKeysFile(o.keys_file, keys);
    }
    for (std::size_t k = 0; k < o.keys.size(); ++k) {
        keys.keys.push_back(ParseHex(o.keys[k], "--key " + std::to_string(k + 1)));
        keys.sources.push_back("--key " + std::to_string(k + 1));
        WipeString(o.keys[k]);
    }
    for (const std::string& value : o.keys_option->results()) {
        WipeString(const_cast<std::string&>(value));
    }
    if (keys.keys.empty()) {
        throw ToolError(kExitUsage, "give candidate keys with --keys-file FILE or --key HEX");
    }
    Input in(o.in);
    WipedBuffer data;
    ReadAll(in, data);

    WipedBuffer packed;
    std::vector<std::size_t> sizes;
    for (const SecretBytes& key : keys.keys) {
        packed.bytes.insert(packed.bytes.end(), key.view().begin(), key.view().end());
        sizes.push_back(key.size());
    }
    Result result;
    result.result = kalvex_identify_run(data.bytes.data(), data.bytes.size(), packed.bytes.data(),
                                        sizes.data(), sizes.size(), o.sample);
    if (result.result == nullptr) throw ToolError(kExitOutput, "out of memory");
    const std::size_t count = kalvex_identify_count(result.result);

    Magic magic;
    std::string json = "{\"matches\": [";
    for (std::size_t m = 0; m < count; ++m) {
        kalvex_identify_match match{};
        kalvex_identify_get(result.result, m, &match);
        std::string kind = match.kind;
        if (m < kMagicMatches) {
            const std::string described =
                magic.Describe(std::span(match.plaintext, match.plaintext_size));
            if (!described.empty()) kind = described;
        }
        std::string key = Hex(keys.keys[match.key_index].view());
        const std::span<const std::uint64_t> pieces(match.pieces, match.piece_count);
        std::string piece_list;
        for (std::uint64_t p : pieces) {
            piece_list += (piece_list.empty() ? "" : ",") + std::to_string(p);
        }
        const double score = std::round(match.score * 10) / 10;
        if (o.json) {
            json += m == 0 ? "" : ", ";
            json += "{\"cipher\": \"" + std::string(kCipherNames[match.cipher]) +
                    "\", \"key\": \"" + key + "\"";
            if (pieces.size() > 1) json += ", \"pieces\": [" + piece_list + "]";
            char number[32];
            std::snprintf(number, sizeof number, "%.1f", score);
            json += ", \"score\": " + std::string(number) + ", \"kind\": " + JsonString(kind) +
                    ", \"source\": " + JsonString(keys.sources[match.key_index]) + "}";
        } else {
            if (m == 0) {
                std::printf("%-4s %-6s %-12s %-8s %-12s %s\n", "#", "cipher", "key from", "score",
                            "how sure", "plaintext looks like");
            }
            std::printf("%-4zu %-6s %-12s %-8.1f %-12s %s\n", m + 1, kCipherNames[match.cipher],
                        keys.sources[match.key_index].c_str(), score, Sureness(score),
                        kind.c_str());
            std::printf("     key %s\n", key.c_str());
            if (pieces.size() > 1) {
                std::printf("     RC4 in %zu pieces: --pieces %s\n", pieces.size(),
                            piece_list.c_str());
            }
            if (match.clear_tail != 0) {
                std::printf("     the last %zu byte%s never coded (after the last whole block)\n",
                            match.clear_tail, match.clear_tail == 1 ? " was" : "s were");
            }
        }
        WipeString(key);
    }
    if (o.json) {
        std::printf("%s]}\n", json.c_str());
        WipeString(json);
    } else if (count == 0) {
        std::fprintf(stderr,
                     "kalvex: no plausible match: under none of the %zu keys with any cipher "
                     "they allow does the data decode to anything but random-looking bytes\n",
                     keys.keys.size());
    }
    return count == 0 ? kExitNoMatch : kExitOk;
}

bool LooksRandom(std::span<const std::uint8_t> output, std::size_t block) {
    return kalvex_identify_looks_random(output.data(), output.size(), block) != 0;
}

}  // namespace kalvex::tool
