// SPDX-License-Identifier: MIT
// RunOnStack(ResidueCall* call) for Win64: calls call->function with five
// integer arguments (rcx, rdx, r8, r9 and the stack) on the stack whose top is
// call->stack_top, and records the registers the Win64 convention lets a
// callee change (rax, rcx, rdx, r8-r11, and the vector registers: xmm0-5
// whole and the upper halves of all; with AVX-512 zmm16-31 and k0-7 too) the
// moment it returns. Before the call every register holds zero, so that two
// runs differ only in what the callee leaves. The layout of the record is
// that of residue_windows.c.
#include "call_on_stack.inc"

// xmm6-15 are callee-saved under Win64: kept in a 160-byte area (168 keeps
// the stack 16-byte aligned after the eight pushes) while they are zeroed.
#define SAVED_XMMS 6, 7, 8, 9, 10, 11, 12, 13, 14, 15

    .text
    .globl RunOnStack
RunOnStack:
    pushq %rbp
    pushq %rbx
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $168, %rsp
    .irp n, SAVED_XMMS
    movdqu %xmm\n, 16 * (\n - 6)(%rsp)
    .endr
    movq %rcx, %rbx
    movq %rsp, %r12
    movq 48(%rbx), %rsp
    // 32 bytes of home space for the four register arguments, the fifth
    // above it, and 8 more to keep the alignment.
    subq $48, %rsp
    movq 40(%rbx), %rax
    movq %rax, 32(%rsp)
    ZERO_GPRS eax, ebp, edi, esi, r10d, r11d, r13d, r14d, r15d
    ZERO_VECTORS
    movq 8(%rbx), %rcx
    movq 16(%rbx), %rdx
    movq 24(%rbx), %r8
    movq 32(%rbx), %r9
    callq *(%rbx)
    RECORD_GPRS rax, rcx, rdx, r8, r9, r10, r11
    RECORD_VECTORS
    movq %r12, %rsp
    .irp n, SAVED_XMMS
    movdqu 16 * (\n - 6)(%rsp), %xmm\n
    .endr
    addq $168, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    retq
