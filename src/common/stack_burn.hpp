// SPDX-License-Identifier: MIT
// Leaving nothing of a secret on the stack below the caller.
//
// A backend's spills land on the stack below the frame that calls it, where
// no wipe of a named buffer reaches. Every backend function whose frames hold
// key- or data-dependent bytes runs its work through RunThenBurnStack, which
// clears the stack the work used once it has returned. How deep that is, is
// one entry of common/burn_depths.hpp per call site and target, written by
// scripts/burn_depths.sh from a measurement of every site (the build with
// KALVEX_MEASURE_BURN) and checked against a fresh one by a test stage, so no
// depth is a number measured by hand that a new compiler quietly outgrows.
// The registers are clear_registers.hpp's part; the painted-stack test
// (tests/residue) checks what the exports leave, export by export, on every
// backend the machine runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/burn_depths.hpp"
#include "common/wipe.hpp"

#ifndef KALVEX_MEASURE_BURN
#define KALVEX_MEASURE_BURN 0
#endif

namespace kalvex::common {

// The bytes to burn after a call from `site` on the target being built: its
// measured depth below the site's stack pointer, in whole 64-byte lines.
// Targets the measurement does not run on (the other processors) burn twice
// the deepest any measured target reached.
constexpr std::size_t BurnDepth(BurnSite site) {
#if defined(__x86_64__) && defined(_WIN64)
    const std::size_t depth = site.win64;
#elif defined(__x86_64__)
    const std::size_t depth = site.x86_64;
#elif defined(__i386__)
    const std::size_t depth = site.i386;
#else
    const std::size_t widest = site.x86_64 > site.win64 ? site.x86_64 : site.win64;
    const std::size_t depth = 2 * (widest > site.i386 ? widest : site.i386);
#endif
    return (depth + 63) / 64 * 64;
}

// Zeroes the 128 bytes just below the stack pointer on 32-bit x86: the top
// of the frame of a call that has just returned, where its prologue saved the
// registers it was going to use. A callee-saved register of a caller (an
// export copying a key, say) may hold key bytes there, and the callee's push
// stores them above anything the callee itself wipes or burns. Only where no
// red zone exists, so nothing of the caller lies below its stack pointer; a
// no-op elsewhere (x86-64 keeps such values out of the slots, as the residue
// test shows).
KALVEX_WIPE_INLINE void ClearBelowStackPointer() noexcept {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__i386__) && defined(__SSE2__)
    // Eight 16-byte stores where the file is built with SSE2 (the backends
    // that burn their stack are): the store queue then holds a quarter of
    // the entries, which a single-block call is short of after its burn.
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\t"
        "movups %%xmm0, -16(%%esp)\n\tmovups %%xmm0, -32(%%esp)\n\t"
        "movups %%xmm0, -48(%%esp)\n\tmovups %%xmm0, -64(%%esp)\n\t"
        "movups %%xmm0, -80(%%esp)\n\tmovups %%xmm0, -96(%%esp)\n\t"
        "movups %%xmm0, -112(%%esp)\n\tmovups %%xmm0, -128(%%esp)"
        :
        :
        : "xmm0", "memory");
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__i386__)
    __asm__ __volatile__(
        "xorl %%eax, %%eax\n\t"
        "movl %%eax, -4(%%esp)\n\tmovl %%eax, -8(%%esp)\n\tmovl %%eax, -12(%%esp)\n\t"
        "movl %%eax, -16(%%esp)\n\tmovl %%eax, -20(%%esp)\n\tmovl %%eax, -24(%%esp)\n\t"
        "movl %%eax, -28(%%esp)\n\tmovl %%eax, -32(%%esp)\n\tmovl %%eax, -36(%%esp)\n\t"
        "movl %%eax, -40(%%esp)\n\tmovl %%eax, -44(%%esp)\n\tmovl %%eax, -48(%%esp)\n\t"
        "movl %%eax, -52(%%esp)\n\tmovl %%eax, -56(%%esp)\n\tmovl %%eax, -60(%%esp)\n\t"
        "movl %%eax, -64(%%esp)\n\tmovl %%eax, -68(%%esp)\n\tmovl %%eax, -72(%%esp)\n\t"
        "movl %%eax, -76(%%esp)\n\tmovl %%eax, -80(%%esp)\n\tmovl %%eax, -84(%%esp)\n\t"
        "movl %%eax, -88(%%esp)\n\tmovl %%eax, -92(%%esp)\n\tmovl %%eax, -96(%%esp)\n\t"
        "movl %%eax, -100(%%esp)\n\tmovl %%eax, -104(%%esp)\n\tmovl %%eax, -108(%%esp)\n\t"
        "movl %%eax, -112(%%esp)\n\tmovl %%eax, -116(%%esp)\n\tmovl %%eax, -120(%%esp)\n\t"
        "movl %%eax, -124(%%esp)\n\tmovl %%eax, -128(%%esp)"
        :
        :
        : "eax", "memory");
#endif
}

#if KALVEX_MEASURE_BURN
// The measurement build (KALVEX_MEASURE_BURN, tools/burn_depth): before each
// site's work the kAreaBytes below the site are cleared, after it they are
// handed to burn_measure::Take, which keeps them from one run of a call and
// finds the deepest byte that differs in the next run with other secrets,
// then cleared again (the work runs twice, inline and out of line). Nothing of this is in a product
// build.
namespace burn_measure {
inline constexpr std::size_t kAreaBytes = 32 * 1024;
enum class Phase { kIgnore, kRecord, kCompare };
// Starts a run of calls: kRecord keeps what each site leaves, kCompare
// compares it with the kRecord run's, site call by site call.
void StartRun(Phase phase) noexcept;
enum class Take_ { kNone, kInline, kOutOfLine };
void Take(unsigned site, std::uintptr_t site_sp, const unsigned char* area, Take_ how) noexcept;
// The depth to burn after `site`: 0 where its work run inline left no
// secret-dependent byte below the site's stack pointer in any compared run,
// else the deepest such byte that its work run out of line left.
std::size_t Deepest(unsigned site) noexcept;
bool Reached(unsigned site) noexcept;
// False when a compared run's site calls did not match its recorded run's.
bool Consistent() noexcept;
}  // namespace burn_measure
#endif

// Internal linkage: every file gets its own copy, built for that file's
// instruction set (a backend built with -mavx2 burns with 32-byte stores), and
// the linker can never hand one file's copy to another.
namespace {

// Calls `work` in frames of its own below the caller's.
template <typename Work>
__attribute__((noinline)) void RunOutOfLine(Work& work) {
    work();
}

// The widest stores a burn may use: what the file is built for, or 32 bytes
// in a backend that runs only where the CPU has AVX (the AVX2 files are
// built for the baseline, AVX2 only inside their regions).
enum class BurnStores { kFileDefault, kAvx };

#if defined(__i386__) && defined(__SSE2__)
// 16- and 32-byte stores, aligned (Wide) and unaligned (Loose).
struct Stores16 {
    using Wide = std::uint64_t __attribute__((vector_size(16)));
    using Loose = std::uint64_t __attribute__((vector_size(16), aligned(1)));
};
struct Stores32 {
    using Wide = std::uint64_t __attribute__((vector_size(32)));
    using Loose = std::uint64_t __attribute__((vector_size(32), aligned(1)));
};

// Zeroes the kBytes (a multiple of the store size) at `area`, which may have
// any alignment: one unaligned store at either end and aligned ones at fixed
// offsets from the first boundary in between, all independent of each other
// (the general Wipe, not knowing the alignment, starts with byte stores and a
// jump into its unrolled loop, and steps a pointer from store to store).
// 32-bit x86 only, whose stack is 4-byte aligned on Windows: a single-block
// call there is short of store-queue entries after its burn, so every store
// counts.
template <typename Stores, std::size_t kBytes>
KALVEX_WIPE_INLINE void WipeArea(unsigned char* area) noexcept {
    using Wide = typename Stores::Wide;
    using Loose = typename Stores::Loose;
    constexpr std::size_t kWide = sizeof(Wide);
    static_assert(kBytes % kWide == 0 && kBytes >= 2 * kWide);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
    auto* aligned = reinterpret_cast<volatile Wide*>((start + kWide - 1) & ~(kWide - 1));
    *reinterpret_cast<volatile Loose*>(area) = Loose{};
#pragma GCC unroll 1024
    for (std::size_t j = 0; j + 1 < kBytes / kWide; ++j) aligned[j] = Wide{};
    *reinterpret_cast<volatile Loose*>(area + kBytes - kWide) = Loose{};
    __asm__ __volatile__("" : : "r"(area) : "memory");
}
#endif

// Clears the kBytes of stack below the caller's frame (as deep as a call made
// from the caller reaches): a local array of that size, wiped with volatile
// stores. The array asks for no alignment beyond its own: one that the stack
// does not have would make the function realign its frame and leave a gap
// between the caller's frame and the array unwiped (32-bit Windows keeps only
// 4-byte stack alignment).
#if defined(__i386__) && defined(__SSE2__)
template <std::size_t kBytes>
__attribute__((noinline)) void BurnStack() noexcept {
    unsigned char area[kBytes];
    WipeArea<Stores16, kBytes>(area);
}

// The same with 32-byte stores, for code that runs only where the CPU has AVX.
template <std::size_t kBytes>
__attribute__((noinline, target("avx"))) void BurnStackWithAvx() noexcept {
    unsigned char area[kBytes];
    WipeArea<Stores32, kBytes>(area);
}
#else
template <std::size_t kBytes>
__attribute__((noinline)) void BurnStack() noexcept {
    unsigned char area[kBytes];
    Wipe(area, kBytes);
}
#endif

// Clears the kDepth bytes below the caller, with the stores kStores allows.
template <std::size_t kDepth, BurnStores kStores>
inline void BurnStackWith() noexcept {
    if constexpr (kDepth == 0) {
        return;
#if defined(__i386__) && defined(__SSE2__)
    } else if constexpr (kStores == BurnStores::kAvx) {
        BurnStackWithAvx<kDepth>();
#endif
    } else {
        BurnStack<kDepth>();
    }
}

#if KALVEX_MEASURE_BURN
inline std::uintptr_t StackPointer() noexcept {
    std::uintptr_t sp;
#if defined(__x86_64__)
    __asm__ __volatile__("movq %%rsp, %0" : "=r"(sp));
#elif defined(__i386__)
    __asm__ __volatile__("movl %%esp, %0" : "=r"(sp));
#else
#error "the burn measurement is written for x86"
#endif
    return sp;
}

// Clears the measured area below the caller, after handing it to
// burn_measure::Take when `take` is not kNone (one function, so that every
// call places the area at the same addresses).
__attribute__((noinline)) void ClearMeasuredArea(unsigned site, std::uintptr_t site_sp,
                                                 burn_measure::Take_ take) noexcept {
    unsigned char area[burn_measure::kAreaBytes];
    unsigned char* bytes = area;
    __asm__ __volatile__("" : "+r"(bytes) : : "memory");
    if (take != burn_measure::Take_::kNone) burn_measure::Take(site, site_sp, bytes, take);
    Wipe(bytes, burn_measure::kAreaBytes);
}

// The work twice: inline, as a site that leaves nothing runs it, and out of
// line, as a site that burns runs it; each time what it left below the site
// is taken.
template <typename Work>
inline void RunMeasured(unsigned site, Work& work) {
    using burn_measure::Take_;
    const std::uintptr_t sp = StackPointer();
    ClearMeasuredArea(site, sp, Take_::kNone);
    work();
    ClearMeasuredArea(site, sp, Take_::kInline);
    RunOutOfLine(work);
    ClearMeasuredArea(site, sp, Take_::kOutOfLine);
    ClearBelowStackPointer();
}
#endif

// Runs `work`, then clears the stack below the caller that its frames used,
// as deep as `kSite` measured: a backend's spills (which no named buffer
// covers) included, and the registers the burn's own prologue saved above
// its area. Where the site leaves nothing on this target it only runs `work`,
// inline.
template <BurnSite kSite, BurnStores kStores = BurnStores::kFileDefault, typename Work>
inline void RunThenBurnStack(Work&& work) {
    [[maybe_unused]] constexpr std::size_t kDepth = BurnDepth(kSite);
#if KALVEX_MEASURE_BURN
    RunMeasured(kSite.id, work);
#else
    if constexpr (kDepth == 0) {
        work();
    } else {
        RunOutOfLine(work);
        BurnStackWith<kDepth, kStores>();
        ClearBelowStackPointer();
    }
#endif
}

// The same for work with two paths, each measured as a site of its own:
// burnt as `kSite` after it, or as `kOtherSite` when `other` is true. One
// call of the work, so that the compiler still inlines it there as a whole.
template <BurnSite kSite, BurnSite kOtherSite, BurnStores kStores = BurnStores::kFileDefault,
          typename Work>
inline void RunThenBurnStack(bool other, Work&& work) {
    [[maybe_unused]] constexpr std::size_t kDepth = BurnDepth(kSite);
    [[maybe_unused]] constexpr std::size_t kOtherDepth = BurnDepth(kOtherSite);
#if KALVEX_MEASURE_BURN
    RunMeasured(other ? kOtherSite.id : kSite.id, work);
#else
    if constexpr (kDepth == 0 && kOtherDepth == 0) {
        work();
    } else {
        RunOutOfLine(work);
        if (other) {
            BurnStackWith<kOtherDepth, kStores>();
        } else {
            BurnStackWith<kDepth, kStores>();
        }
        ClearBelowStackPointer();
    }
#endif
}

}  // namespace

}  // namespace kalvex::common
