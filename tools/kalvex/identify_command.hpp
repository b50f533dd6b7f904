// SPDX-License-Identifier: MIT
// `kalvex identify`: which of a list of candidate keys, with which cipher
// (and for RC4 in which CodeRC4 pieces), coded a file; and the check behind
// `kalvex decode`'s hint that its output looks like random bytes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kalvex::tool {

struct IdentifyOptions {
    std::string in;
    std::string keys_file;
    std::vector<std::string> keys;
    bool json = false;
    std::size_t sample = 65536;
    CLI::Option* keys_option = nullptr;
};

CLI::App* AddIdentifyCommand(CLI::App& app, IdentifyOptions& o);
int RunIdentify(IdentifyOptions& o);

// True when decoded output looks like random bytes (blocks of `block` bytes
// counted once each: ECB repeats garbage wherever the input repeats a block).
bool LooksRandom(std::span<const std::uint8_t> output, std::size_t block);

}  // namespace kalvex::tool
