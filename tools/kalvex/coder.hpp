// SPDX-License-Identifier: MIT
// Streams an input through one cipher into an output in bounded memory, with
// the semantics of the library's exports:
//  - DES and IDEA: ECB over the whole 8-byte blocks (the array drivers), AES
//    over whole 16-byte blocks; the trailing partial block, known only at the
//    end of the input, passes through unchanged;
//  - RC4 without pieces: one CodeRC4 call over the whole input, which is the
//    keystream continued from i = j = 0 (also past the 2 GiB a single call
//    could take);
//  - RC4 with pieces: one CodeRC4 call per piece, the permutation carried
//    over and the indices restarted at every piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.hpp"
#include "progress.hpp"
#include "secret.hpp"

namespace kalvex::tool {

enum class Cipher { kDes, kIdea, kAes, kRc4 };

Cipher ParseCipher(const std::string& name);

struct CodingJob {
    Cipher cipher = Cipher::kDes;
    bool encode = true;
    std::vector<std::uint64_t> pieces;  // RC4 only; empty: one call
};

// Raises ToolError(kExitKeyLength) if the key does not fit the cipher.
void CheckKey(Cipher cipher, const SecretBytes& key);

// Raises ToolError(kExitPieces) if the pieces cannot cover an input of `size`.
void CheckPieces(const std::vector<std::uint64_t>& pieces, std::uint64_t size);

// Codes all of `in` into `out`; returns the number of bytes. With `head`,
// keeps there the first bytes of the output, up to the capacity reserved.
std::uint64_t Stream(const CodingJob& job, const SecretBytes& key, Input& in, Output& out,
                     Progress& progress, SecretBytes* head = nullptr);

}  // namespace kalvex::tool
