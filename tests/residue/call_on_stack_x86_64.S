// SPDX-License-Identifier: MIT
// RunOnStack(ResidueCall* call): calls call->function with up to five
// integer arguments on the stack whose top is call->stack_top, and records
// the caller-saved registers the moment it returns.
//
// Before the call every register the callee could read without having set
// it (the caller-saved ones other than the arguments, the vector and mask
// registers, the callee-saved ones it may spill) holds zero, so that two runs
// differ only in what the callee leaves. After it, the general registers
// rax, rcx, rdx, rsi, rdi, r8-r11 and the vector registers are stored into
// the record before anything else can touch them: by call->vector_level,
// xmm0-15 (0), ymm0-15 (1, AVX), or zmm0-31 and k0-7 (2, AVX-512BW).
//
// Layout of the record (tests/residue/residue_call.hpp):
//   0 function, 8..47 arguments[5], 48 stack_top, 56 vector_level,
//   64..135 gpr[9], 192..2239 vector[32][64], 2240..2303 mask[8].
#include "call_on_stack.inc"

    .text
    .globl RunOnStack
    .type RunOnStack, @function
RunOnStack:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rdi, %rbx
    movq %rsp, %r12
    movq 48(%rbx), %rsp
    ZERO_GPRS eax, ebp, r9d, r10d, r11d, r13d, r14d, r15d
    ZERO_VECTORS
    movq 8(%rbx), %rdi
    movq 16(%rbx), %rsi
    movq 24(%rbx), %rdx
    movq 32(%rbx), %rcx
    movq 40(%rbx), %r8
    callq *(%rbx)
    RECORD_GPRS rax, rcx, rdx, rsi, rdi, r8, r9, r10, r11
    RECORD_VECTORS
    movq %r12, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    retq
    .size RunOnStack, .-RunOnStack

    .section .note.GNU-stack,"",@progbits
