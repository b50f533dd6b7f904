// Exit codes of the kalvex tool and the error that carries one to main().
#pragma once

#include <stdexcept>
#include <string>

namespace kalvex::tool {

// Every failure has its own code so scripts can tell them apart; the README
// lists them.
enum ExitCode : int {
    kExitOk = 0,
    kExitSelftestFailed = 1,
    kExitUsage = 2,          // unknown option, missing or conflicting arguments
    kExitBadHex = 3,         // a key that is not hex (the message gives the position)
    kExitKeyLength = 4,      // a key of the wrong length (the message gives the length needed)
    kExitInput = 5,          // the input or the key file cannot be opened or read
    kExitOutputExists = 6,   // the output exists and --force was not given
    kExitSameFile = 7,       // the output is the input
    kExitOutput = 8,         // the output cannot be created, written or renamed into place
    kExitPieces = 9,         // the --pieces lengths do not add up to the input's length
    kExitInterrupted = 130,  // stopped by SIGINT or SIGTERM (the temporary file is removed)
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
