// SPDX-License-Identifier: MIT
// Hex text to bytes, with errors that say where the text goes wrong but never
// repeat it (the text is key material).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "secret.hpp"

namespace kalvex::tool {

// Parses pairs of hex digits (either case), in the forms legacy hosts write
// keys in: separators (blanks, newlines, ':' or '-') may stand between bytes,
// each group of digits may start with 0x, and a UTF-8 byte-order mark at the
// start is skipped (Notepad writes one, and CRLF line ends). A character that
// fits none of these raises a ToolError (kExitBadHex) naming its 1-based
// position after the mark and the forms accepted; so does an odd number of
// digits or a separator inside a byte. `what` names the source in the message
// ("--key", "key file 'k.hex'").
SecretBytes ParseHex(std::string_view text, std::string_view what);

// A key file's text as read: a key is at most 256 bytes, 512 digits with room
// for blanks; anything longer is refused rather than read without end.
using KeyText = std::array<char, 4096>;

// Asks for a key typed at a terminal, on standard error.
void PromptForKey();

// The key in the first `got` bytes of `text`, a key file's text as read:
// those bytes themselves with `raw`, else ParseHex of them. A `got` that fills
// `text` is a file longer than any key (kExitKeyLength). `text` is wiped
// whatever happens.
SecretBytes KeyFromText(std::span<char> text, std::size_t got, bool raw, std::string_view what);

// The forms ParseHex accepts, for messages.
extern const char kKeyForms[];

}  // namespace kalvex::tool
