// SPDX-License-Identifier: MIT
// Hex text to bytes, with errors that say where the text goes wrong but never
// repeat it (the text is key material).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "secret.hpp"

namespace kalvex::tool {

// Parses pairs of hex digits (either case). Blanks (spaces, tabs, newlines)
// may stand between bytes and are skipped. A character that is neither raises
// a ToolError (kExitBadHex) naming its 1-based position in `text`; so does an
// odd number of digits or a blank inside a byte. `what` names the source in
// the message ("--key", "key file 'k.hex'").
SecretBytes ParseHex(std::string_view text, std::string_view what);

}  // namespace kalvex::tool
