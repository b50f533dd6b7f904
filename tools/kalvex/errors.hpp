// SPDX-License-Identifier: MIT
// Exit codes of the kalvex tool and the error that carries one to main().
#pragma once

#include <csignal>
#include <stdexcept>
#include <string>

namespace kalvex::tool {

// Every failure has its own code so scripts can tell them apart. kExitCodes
// below describes each one; --help prints that list and docs/tool.md repeats it.
enum ExitCode : int {
    kExitOk = 0,
    kExitSelftestFailed = 1,
    kExitUsage = 2,
    kExitBadHex = 3,
    kExitKeyLength = 4,
    kExitInput = 5,
    kExitOutputExists = 6,
    kExitSameFile = 7,
    kExitOutput = 8,
    kExitPieces = 9,
    kExitNoMatch = 10,
    kExitPartialBlock = 11,
    kExitInterrupted = 128 + SIGINT,  // as a shell reports a Ctrl-C
};

struct ExitCodeText {
    ExitCode code;
    const char* meaning;
};

// The one description of the exit codes.
inline constexpr ExitCodeText kExitCodes[] = {
    {kExitOk, "success"},
    {kExitSelftestFailed, "selftest failed"},
    {kExitUsage,
     "usage error: unknown option, missing or conflicting arguments, keys typed differ"},
    {kExitBadHex, "the key is not valid hex (the message gives the position)"},
    {kExitKeyLength, "the key has the wrong length (the message gives the length needed)"},
    {kExitInput, "the input or the key file cannot be opened or read"},
    {kExitOutputExists, "the output exists (use --force to replace it)"},
    {kExitSameFile, "the output is the input"},
    {kExitOutput,
     "the output cannot be created, written or moved into place (closed pipe: quietly)"},
    {kExitPieces, "the piece lengths (--pieces, --pieces-file, --piece-size) do not fit the input"},
    {kExitNoMatch, "identify: no candidate key and cipher gives plausible data"},
    {kExitPartialBlock,
     "--strict: the input ends in a partial block, which would stay as it is (not written)"},
    {kExitInterrupted,
     "interrupted (Ctrl-C); another signal ends it as that signal (128 + number)"},
};

class ToolError : public std::runtime_error {
  public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

  private:
    ExitCode code_;
};

}  // namespace kalvex::tool
