// SPDX-License-Identifier: MIT
// A call on a stack of the test's own, with the caller-saved registers as
// the callee left them (call_on_stack_x86_64.S).
#pragma once

#include <cstddef>
#include <cstdint>

struct ResidueCall {
    void* function;
    std::uintptr_t arguments[5];
    void* stack_top;  // 16-byte aligned; the callee's frames lie below it
    // 0: record xmm0-15; 1 (AVX): ymm0-15; 2 (AVX-512BW): zmm0-31 and k0-7.
    std::uint64_t vector_level;
    // After the return: rax, rcx, rdx, rsi, rdi, r8, r9, r10, r11.
    std::uint64_t gpr[9];
    std::uint64_t unused[7];
    // After the return: the vector registers, as far as vector_level records.
    std::uint8_t vector[32][64];
    std::uint64_t mask[8];
};

static_assert(offsetof(ResidueCall, stack_top) == 48);
static_assert(offsetof(ResidueCall, vector_level) == 56);
static_assert(offsetof(ResidueCall, gpr) == 64);
static_assert(offsetof(ResidueCall, vector) == 192);
static_assert(offsetof(ResidueCall, mask) == 2240);

extern "C" void RunOnStack(ResidueCall* call);

inline constexpr const char* kGprNames[9] = {"rax", "rcx", "rdx", "rsi", "rdi",
                                             "r8",  "r9",  "r10", "r11"};
