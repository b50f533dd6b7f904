// SPDX-License-Identifier: MIT
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kalvex::tool {

namespace {

std::string HumanBytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

}  // namespace

Progress::Progress(std::optional<std::uint64_t> total, bool enabled)
    : total_(total),
      enabled_(enabled && isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::Update(std::uint64_t done) {
    if (!enabled_) return;
    const bool large = total_ ? *total_ >= kLargeInput : done >= kLargeInput;
    if (!large) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Draw(done);
}

void Progress::Finish(std::uint64_t done) {
    if (!shown_) return;
    Draw(done);
    std::fputc('\n', stderr);
}

void Progress::Draw(std::uint64_t done) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string amount = HumanBytes(static_cast<double>(done));
    const std::string rate = HumanBytes(seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    // \r returns to the line start, \033[K clears what a longer line left.
    if (total_ && *total_ > 0) {
        constexpr int kWidth = 30;
        const double part = static_cast<double>(done) / static_cast<double>(*total_);
        const int filled = static_cast<int>(part * kWidth);
        std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %s of %s  %s/s\033[K", filled,
                     "##############################", kWidth - filled,
                     "..............................", static_cast<int>(part * 100), amount.c_str(),
                     HumanBytes(static_cast<double>(*total_)).c_str(), rate.c_str());
    } else {
        std::fprintf(stderr, "\r%s  %s/s\033[K", amount.c_str(), rate.c_str());
    }
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace kalvex::tool
