// SPDX-License-Identifier: MIT
// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and the input is large, at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kalvex::tool {

class Progress {
  public:
    // `total` is the input size when known (a regular file). With `enabled`
    // false nothing is ever drawn.
    Progress(std::optional<std::uint64_t> total, bool enabled);
    void Update(std::uint64_t done);
    // Draws the final state and ends the line, if a bar was shown.
    void Finish(std::uint64_t done);

    // Inputs from this size on get a bar (unknown sizes once this much is read).
    static constexpr std::uint64_t kLargeInput = 64ull << 20;

  private:
    void Draw(std::uint64_t done);

    std::optional<std::uint64_t> total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace kalvex::tool
