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
//    over and the indices restarted at every piece; the pieces are listed,
//    or all of one size but the last, which takes what remains.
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
    std::uint64_t piece_size = 0;       // RC4 only, instead of `pieces`; 0: none
    // A trailing partial block (which would stay as it is) is an error
    // (kExitPartialBlock), and its bytes are never written.
    bool strict = false;
    // 1: read, code and write one chunk after another on this thread. More:
    // the coding runs on worker threads (DES, IDEA and AES over this many,
    // RC4 on one) while the next chunk is read and the last one written.
    unsigned threads = 1;
};

// Raises ToolError(kExitKeyLength) if the key does not fit the cipher.
void CheckKey(Cipher cipher, const SecretBytes& key);

// Raises ToolError(kExitPieces) if the pieces cannot cover an input of `size`.
void CheckPieces(const std::vector<std::uint64_t>& pieces, std::uint64_t size);

// Raises ToolError(kExitPieces) if a piece of `size` bytes is longer than one
// CodeRC4 call takes.
void CheckPieceSize(std::uint64_t size);

// The cipher's block size (1 for RC4).
std::size_t BlockSize(Cipher cipher);

// For --strict: raises ToolError(kExitPartialBlock) if `total` bytes end in a
// partial block.
void CheckWholeBlocks(Cipher cipher, bool encode, std::uint64_t total);

// Codes all of `in` into `out`; returns the number of bytes. With `head`,
// keeps there the first bytes of the output, up to the capacity reserved.
std::uint64_t Stream(const CodingJob& job, const SecretBytes& key, Input& in, Output& out,
                     Progress& progress, SecretBytes* head = nullptr);

}  // namespace kalvex::tool
