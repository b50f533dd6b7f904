// SPDX-License-Identifier: MIT
// RunOnStack(ResidueCall* call) for 32-bit Windows: calls the __stdcall
// call->function with five 32-bit arguments pushed on the stack whose top is
// call->stack_top (a callee of four pops four; the stack pointer is restored
// from a saved copy), and records the registers a callee may change (eax,
// ecx, edx and every vector register: xmm/ymm0-7, with AVX-512 zmm0-7 and
// k0-7) the moment it returns. Before the call every register holds zero. The
// layout of the record is that of residue_windows.c.
#include "call_on_stack.inc"

    .text
    .globl _RunOnStack
_RunOnStack:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %ebx
    movl %esp, %esi
    movl 48(%ebx), %esp
    pushl 40(%ebx)
    pushl 32(%ebx)
    pushl 24(%ebx)
    pushl 16(%ebx)
    pushl 8(%ebx)
    ZERO_GPRS eax, ecx, edx, ebp, edi
    ZERO_VECTORS
    calll *(%ebx)
    RECORD_GPRS eax, ecx, edx
    RECORD_VECTORS
    movl %esi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
