// SPDX-License-Identifier: MIT
// Leaving nothing of a secret behind when an export returns.
//
// A backend's spills land on the stack below the caller, and its last values
// stay in the registers the caller does not preserve; wiping named buffers
// reaches neither. So
//  - every export is defined with KALVEX_CLEAN_RETURN (through
//    exports/entry_point.hpp), which makes the compiler zero every call-used
//    general register on the way out (GCC's zero_call_used_regs), and starts
//    with a ClearVectorRegistersOnReturn, which zeroes every vector register
//    the calling convention lets a callee change once the backend has
//    returned;
//  - every backend function whose frames hold key- or data-dependent bytes
//    runs its work through RunThenBurnStack, which clears the stack the work
//    used before the function returns.
// The painted-stack test (tests/residue) checks both, export by export, on
// every backend the machine runs. GCC's "all" choice would zero the vector
// registers too, but with the x87 stack, which costs more than the rest
// together and holds nothing of ours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.hpp"
#include "common/wipe.hpp"

#if defined(__has_attribute)
#if __has_attribute(zero_call_used_regs) && (defined(__x86_64__) || defined(__i386__))
#define KALVEX_CLEAN_RETURN __attribute__((zero_call_used_regs("all-gpr")))
#define KALVEX_CLEANS_EXPORTS 1
#endif
#endif
#ifndef KALVEX_CLEAN_RETURN
// The compiler cannot zero the registers on return: the exports still clear
// the vector registers and burn the stack, but general registers may keep a
// backend's last values.
#define KALVEX_CLEAN_RETURN
#define KALVEX_CLEANS_EXPORTS 0
#endif

namespace kalvex::common {

// Zeroes the vector registers a callee may leave changed: xmm0-15 on x86-64
// System V, xmm0-5 on Win64 (xmm6-15 are restored by the callee; their upper
// halves, like all upper halves, are zeroed by the vzeroupper every AVX
// function ends with), xmm0-7 on 32-bit x86 where the CPU has SSE2 (with
// VEX-encoded zeroing where it has AVX2).
KALVEX_WIPE_INLINE void ClearVectorRegisters() noexcept {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
        "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
#if !defined(_WIN64)
        "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
        "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
        "pxor %%xmm15, %%xmm15\n\t"
#endif
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5"
#if !defined(_WIN64)
          ,
          "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#endif
    );
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__i386__)
    // The baseline 32-bit code keeps nothing in vector registers (it is built
    // without SSE, so they cannot even be named as clobbered); only the
    // backends built for SSE2 and up, which run where the CPU has it, leave
    // values there. Where the CPU has AVX2 the zeroing is VEX-encoded: in
    // 32-bit mode, after VEX code, a legacy PXOR of a register with itself
    // waits for the register's old value (see aes_x86ni_avx.cpp), which tied
    // each call to the end of the one before it (docs/performance.md, the
    // 32-bit DLL).
    if (CpuHas(kCpuAvx2)) {
        __asm__ __volatile__(
            "vpxor %xmm0, %xmm0, %xmm0\n\tvpxor %xmm1, %xmm1, %xmm1\n\t"
            "vpxor %xmm2, %xmm2, %xmm2\n\tvpxor %xmm3, %xmm3, %xmm3\n\t"
            "vpxor %xmm4, %xmm4, %xmm4\n\tvpxor %xmm5, %xmm5, %xmm5\n\t"
            "vpxor %xmm6, %xmm6, %xmm6\n\tvpxor %xmm7, %xmm7, %xmm7");
    } else if (CpuHas(kCpuSse2)) {
        __asm__ __volatile__(
            "pxor %xmm0, %xmm0\n\tpxor %xmm1, %xmm1\n\tpxor %xmm2, %xmm2\n\t"
            "pxor %xmm3, %xmm3\n\tpxor %xmm4, %xmm4\n\tpxor %xmm5, %xmm5\n\t"
            "pxor %xmm6, %xmm6\n\tpxor %xmm7, %xmm7");
    }
#endif
}

// Clears the vector registers when the scope ends, on every return path: the
// first statement of every export.
class ClearVectorRegistersOnReturn {
  public:
    ClearVectorRegistersOnReturn() = default;
    ClearVectorRegistersOnReturn(const ClearVectorRegistersOnReturn&) = delete;
    ClearVectorRegistersOnReturn& operator=(const ClearVectorRegistersOnReturn&) = delete;
    KALVEX_WIPE_INLINE ~ClearVectorRegistersOnReturn() { ClearVectorRegisters(); }
};

// The bytes to burn after a call that the painted-stack test measured to
// reach `measured` bytes below the export's caller on x86-64 Linux (the CTest
// suite): an eighth more there, twice as much elsewhere (Win64's shadow space
// and saved xmm6-15, 32-bit x86's spills of its few registers; the Windows
// check runs the DLLs' chosen backends only), in whole 64-byte lines.
constexpr std::size_t BurnDepth(std::size_t measured) {
#if defined(__x86_64__) && !defined(_WIN64)
    const std::size_t depth = measured + measured / 8;
#else
    const std::size_t depth = 2 * measured;
#endif
    return (depth + 63) / 64 * 64;
}

// For a call whose depth was also measured in the 32-bit DLL's check
// (`measured_32`: the deepest secret-dependent byte that `kalvex_residue.exe
// -v` reports under Wine with every burn area cut to 64 bytes): on 32-bit
// x86 that depth with an eighth more, as on x86-64 Linux, rather than twice
// the x86-64 one (a stack burn there was most of the cost of a single-block
// call). A backend that leaves nothing on x86-64 passes 0 as `measured`.
constexpr std::size_t BurnDepth(std::size_t measured, std::size_t measured_32) {
#if defined(__i386__)
    (void)measured;
    const std::size_t depth = measured_32 + measured_32 / 8;
    return (depth + 63) / 64 * 64;
#else
    (void)measured_32;
    return BurnDepth(measured);
#endif
}

// For a backend that leaves nothing on x86-64 and spills only in the 32-bit
// build: `measured` as the 32-bit DLL's check found it, burnt there only.
constexpr std::size_t BurnDepthOn32BitX86(std::size_t measured) {
#if defined(__i386__)
    return BurnDepth(measured);
#else
    (void)measured;
    return 0;
#endif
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

// Runs `work`, then clears the kDepth bytes of stack below the caller that its
// frames used: a backend's spills (which no named buffer covers) included,
// and the registers the burn's own prologue saved above its area.
// With kDepth 0 (a target where the call leaves nothing) it only runs `work`.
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

template <std::size_t kDepth, BurnStores kStores = BurnStores::kFileDefault, typename Work>
inline void RunThenBurnStack(Work&& work) {
    if constexpr (kDepth == 0) {
        work();
    } else {
        RunOutOfLine(work);
        BurnStackWith<kDepth, kStores>();
        ClearBelowStackPointer();
    }
}

// The same for work with two paths of different depths: kDepth bytes are
// burnt after it, or kOtherDepth when `other` is true. One call of the work,
// so that the compiler still inlines it there as a whole.
template <std::size_t kDepth, std::size_t kOtherDepth,
          BurnStores kStores = BurnStores::kFileDefault, typename Work>
inline void RunThenBurnStack(bool other, Work&& work) {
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
}

}  // namespace

}  // namespace kalvex::common
