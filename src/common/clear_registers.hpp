// SPDX-License-Identifier: MIT
// Leaving nothing of a secret in the registers when an export returns.
//
// A backend's last values stay in the registers the caller does not
// preserve, which no wipe of a named buffer reaches. So every export is
// defined with KALVEX_CLEAN_RETURN (through exports/entry_point.hpp), which
// makes the compiler zero every call-used general register on the way out
// (GCC's zero_call_used_regs), and starts with a ClearVectorRegistersOnReturn,
// which zeroes every vector register the calling convention lets a callee
// change once the backend has returned. What the backends leave on the stack
// below the caller is stack_burn.hpp's part. The painted-stack test
// (tests/residue) checks both, export by export, on every backend the machine
// runs. GCC's "all" choice would zero the vector registers too, but with the
// x87 stack, which costs more than the rest together and holds nothing of
// ours.
#pragma once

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
// the vector registers (and the backends burn the stack), but general
// registers may keep a backend's last values.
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
    // each call to the end of the one before it.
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

}  // namespace kalvex::common
