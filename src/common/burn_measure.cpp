// SPDX-License-Identifier: MIT
// The measurement of the stack-burn sites (built only with
// KALVEX_MEASURE_BURN, never in the library that ships): each run of calls
// keeps, site call by site call, the area below the site as the work left
// it; a compared run with other secrets finds the deepest byte that differs.
// Single-threaded by design: the measuring program calls one export at a
// time.
#include <cstring>

#include "common/stack_burn.hpp"

namespace kalvex::common::burn_measure {
namespace {

constexpr std::size_t kSlots = 32;

struct Slot {
    unsigned site;
    std::uintptr_t site_sp;
    unsigned char bytes[kAreaBytes];
};

Slot slots[kSlots];
std::size_t calls = 0;
Phase phase = Phase::kIgnore;
bool consistent = true;
std::size_t deepest[burn_sites::kCount];
bool inline_leaves[burn_sites::kCount];
bool reached[burn_sites::kCount];

}  // namespace

void StartRun(Phase next) noexcept {
    phase = next;
    calls = 0;
}

void Take(unsigned site, std::uintptr_t site_sp, const unsigned char* area, Take_ how) noexcept {
    if (phase == Phase::kIgnore) return;
    if (calls == kSlots || site >= burn_sites::kCount) {
        consistent = false;
        return;
    }
    Slot& slot = slots[calls++];
    if (phase == Phase::kRecord) {
        slot.site = site;
        slot.site_sp = site_sp;
        std::memcpy(slot.bytes, area, kAreaBytes);
        return;
    }
    if (slot.site != site || slot.site_sp != site_sp) {
        consistent = false;
        return;
    }
    reached[site] = true;
    for (std::size_t i = 0; i < kAreaBytes; ++i) {
        if (slot.bytes[i] != area[i]) {
            const std::size_t depth = site_sp - reinterpret_cast<std::uintptr_t>(area + i);
            if (how == Take_::kInline) {
                inline_leaves[site] = true;
            } else if (depth > deepest[site]) {
                deepest[site] = depth;
            }
            break;
        }
    }
}

std::size_t Deepest(unsigned site) noexcept { return inline_leaves[site] ? deepest[site] : 0; }
bool Reached(unsigned site) noexcept { return reached[site]; }
bool Consistent() noexcept { return consistent; }

}  // namespace kalvex::common::burn_measure
