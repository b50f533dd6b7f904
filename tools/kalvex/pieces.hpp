// SPDX-License-Identifier: MIT
// The lengths of the RC4 pieces (the CodeRC4 calls the data was coded in),
// as --pieces, --pieces-file and --piece-size give them. Only their syntax is
// checked here (exit code 2); their fit with the input and the call limit
// comes later (CheckPieces, exit code 9).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvex::tool {

// The values of --pieces, each N,N,...: every comma-separated field a whole
// number of bytes; an empty field (10,,20 or a trailing comma) is refused.
std::vector<std::uint64_t> ParsePieceList(const std::vector<std::string>& texts);

// A file of lengths separated by commas, blanks or newlines (CRLF and a UTF-8
// byte-order mark allowed); as with --pieces, no field between two commas
// may be empty. Raises ToolError(kExitInput) if it cannot be read.
std::vector<std::uint64_t> ReadPiecesFile(const std::string& path);

// --piece-size N: a length of at least 1 byte.
std::uint64_t ParsePieceSize(const std::string& text);

}  // namespace kalvex::tool
