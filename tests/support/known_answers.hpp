// SPDX-License-Identifier: MIT
// The reader of the known-answer files in tests/vectors/*.vec.
//
// The format is that of Botan's .vec files: a line "[Name]" starts a section,
// "Field = value" lines make up an entry, a blank line (or the next section)
// ends it, '#' starts a comment line. Values are hex (Key, In, Out, ...) or
// decimal words; what a field means is said in the file beside the data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/hex.hpp"

namespace kalvex::test {

class KnownAnswer {
  public:
    KnownAnswer(std::string section, std::string where)
        : section_(std::move(section)), where_(std::move(where)) {}

    const std::string& section() const { return section_; }
    // "file.vec:line [section]", for failure messages.
    const std::string& where() const { return where_; }

    bool Has(std::string_view field) const { return fields_.find(field) != fields_.end(); }
    const std::string& Text(std::string_view field) const {
        const auto it = fields_.find(field);
        if (it == fields_.end())
            throw std::invalid_argument(where_ + ": no field " + std::string(field));
        return it->second;
    }
    std::vector<std::uint8_t> Bytes(std::string_view field) const { return FromHex(Text(field)); }
    std::uint32_t Number(std::string_view field) const {
        return static_cast<std::uint32_t>(std::stoul(Text(field), nullptr, 10));
    }
    // A hex field read as big-endian 16-bit words.
    std::vector<std::uint16_t> Words(std::string_view field) const {
        const std::vector<std::uint8_t> bytes = Bytes(field);
        std::vector<std::uint16_t> words(bytes.size() / 2);
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        return words;
    }

    void Set(std::string field, std::string value) {
        if (!fields_.emplace(field, std::move(value)).second)
            throw std::invalid_argument(where_ + ": field " + field + " given twice");
    }
    bool empty() const { return fields_.empty(); }

  private:
    std::string section_, where_;
    std::map<std::string, std::string, std::less<>> fields_;
};

// Every entry of tests/vectors/<file>, in file order. A missing or empty file
// and a malformed line throw, so that a test cannot pass on no data.
inline std::vector<KnownAnswer> ReadKnownAnswers(const std::string& file) {
    const std::string path = std::string(KALVEX_TEST_VECTOR_DIR) + "/" + file;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<KnownAnswer> entries;
    std::string section, line;
    KnownAnswer entry("", "");
    auto finish = [&] {
        if (!entry.empty()) entries.push_back(std::move(entry));
        entry = KnownAnswer("", "");
    };
    auto trim = [](std::string_view s) {
        const auto first = s.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) return std::string_view();
        return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
    };
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = trim(line);
        const std::string where = file + ":" + std::to_string(number);
        if (text.empty()) {
            finish();
        } else if (text[0] == '#') {
            continue;
        } else if (text.front() == '[' && text.back() == ']') {
            finish();
            section = std::string(text.substr(1, text.size() - 2));
        } else {
            const auto eq = text.find('=');
            if (eq == std::string_view::npos || section.empty())
                throw std::invalid_argument(where +
                                            ": not a field of a section: " + std::string(text));
            if (entry.empty()) entry = KnownAnswer(section, where + " [" + section + "]");
            entry.Set(std::string(trim(text.substr(0, eq))),
                      std::string(trim(text.substr(eq + 1))));
        }
    }
    finish();
    if (entries.empty()) throw std::runtime_error(path + " holds no entries");
    return entries;
}

// The entries of one section, in file order; throws when there are none.
inline std::vector<KnownAnswer> KnownAnswersIn(const std::string& file, std::string_view section) {
    std::vector<KnownAnswer> chosen;
    for (KnownAnswer& e : ReadKnownAnswers(file)) {
        if (e.section() == section) chosen.push_back(std::move(e));
    }
    if (chosen.empty())
        throw std::runtime_error(file + " has no section [" + std::string(section) + "]");
    return chosen;
}

// The block-cipher entries (Key, In, Out) of a file, whatever their section.
inline std::vector<KnownAnswer> BlockKnownAnswers(const std::string& file) {
    std::vector<KnownAnswer> chosen;
    for (KnownAnswer& e : ReadKnownAnswers(file)) {
        if (e.Has("Key") && e.Has("In") && e.Has("Out")) chosen.push_back(std::move(e));
    }
    if (chosen.empty()) throw std::runtime_error(file + " has no Key/In/Out entries");
    return chosen;
}

// Each entry's In encrypts to its Out and its Out decrypts to its In;
// `encrypt` and `decrypt` take the block and the key as byte vectors and
// return the coded block.
template <typename Encrypt, typename Decrypt>
void ExpectBlockKnownAnswers(const std::vector<KnownAnswer>& entries, Encrypt encrypt,
                             Decrypt decrypt) {
    for (const KnownAnswer& e : entries) {
        SCOPED_TRACE(e.where());
        const std::vector<std::uint8_t> key = e.Bytes("Key");
        EXPECT_EQ(ToHex(encrypt(e.Bytes("In"), key)), e.Text("Out"));
        EXPECT_EQ(ToHex(decrypt(e.Bytes("Out"), key)), e.Text("In"));
    }
}

// Each stream-cipher entry: In placed at its Offset (0 when absent) in a
// message of zeros, coded in one go from a fresh key by `code(key, message)`,
// gives Out there.
template <typename Code>
void ExpectStreamKnownAnswers(const std::vector<KnownAnswer>& entries, Code code) {
    for (const KnownAnswer& e : entries) {
        SCOPED_TRACE(e.where());
        const std::size_t offset = e.Has("Offset") ? e.Number("Offset") : 0;
        const std::vector<std::uint8_t> in = e.Bytes("In");
        std::vector<std::uint8_t> message(offset + in.size(), 0);
        std::copy(in.begin(), in.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
        const std::vector<std::uint8_t> coded = code(e.Bytes("Key"), std::move(message));
        EXPECT_EQ(ToHex(std::span(coded).subspan(offset)), e.Text("Out"));
    }
}

}  // namespace kalvex::test
