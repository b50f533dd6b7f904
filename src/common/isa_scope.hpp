// SPDX-License-Identifier: MIT
// Regions of code compiled for an instruction set beyond the baseline.
//
// A file holding a backend for, say, AVX2 is compiled with the library's
// baseline flags; only the functions defined between KALVEX_BEGIN_AVX2 and
// KALVEX_END_ISA may use AVX2 (GCC's target pragma, Clang's attribute push).
// Everything the file includes from outside the region - the standard
// library, the family headers - is therefore baseline code, and so is every
// template of theirs the region instantiates: no copy of an inline function
// or template compiled for AVX2 can have external linkage, so the linker can
// never pick one for a caller on a CPU without AVX2. The code inside a region
// has internal linkage (an anonymous namespace) except the backend's own
// entry points, which the family's list calls only where the CPU has AVX2.
//
// KALVEX_BEGIN_AVX512 opens a region for AVX-512F the same way.
//
// Usage: include every header the region needs before KALVEX_BEGIN_AVX2; the
// headers meant to be compiled inside a region (the vector cores, whose
// contents have internal linkage) are included after it.
#pragma once

// KALVEX_BEGIN_SSSE3 opens the same kind of region for SSSE3 (the AES vector
// permute backend: a compiler free to use PSHUFB in any inline function it
// emits there would otherwise risk a copy that a CPU with only SSE2 runs).
#if defined(__clang__)
#define KALVEX_BEGIN_AVX2 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KALVEX_BEGIN_SSSE3 \
    _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define KALVEX_BEGIN_AVX512 \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f\"))), apply_to = function)")
#define KALVEX_END_ISA _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define KALVEX_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KALVEX_BEGIN_SSSE3 _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define KALVEX_BEGIN_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define KALVEX_END_ISA _Pragma("GCC pop_options")
#else
#error "AVX2 backends need GCC or Clang"
#endif
