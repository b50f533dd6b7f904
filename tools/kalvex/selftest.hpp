// SPDX-License-Identifier: MIT
// Known-answer checks of every export, through the C++ API, run by
// `kalvex selftest`.
#pragma once

namespace kalvex::tool {

// Prints one line per check on standard output; returns true if all passed.
bool RunSelftest();

}  // namespace kalvex::tool
