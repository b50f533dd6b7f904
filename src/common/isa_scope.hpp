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
// Usage: include every header the region needs before KALVEX_BEGIN_AVX2; the
// headers meant to be compiled inside a region (the vector cores, whose
// contents have internal linkage) are included after it.
#pragma once

// The regions, one per instruction set with a region= field in
// common/instruction_sets.txt (KALVEX_BEGIN_AVX2, KALVEX_BEGIN_AVX512,
// KALVEX_BEGIN_SSSE3, ...), are generated from that file; each opens
// KALVEX_ISA_REGION_BEGIN with the set's target features. SSSE3 has one too
// (the AES vector permute backend: a compiler free to use PSHUFB in any
// inline function it emits there would otherwise risk a copy that a CPU with
// only SSE2 runs).
#include "common/isa_regions.hpp"

#define KALVEX_ISA_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define KALVEX_ISA_REGION_BEGIN(features) \
    KALVEX_ISA_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define KALVEX_END_ISA _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define KALVEX_ISA_REGION_BEGIN(features) \
    KALVEX_ISA_PRAGMA(GCC push_options) KALVEX_ISA_PRAGMA(GCC target(features))
#define KALVEX_END_ISA _Pragma("GCC pop_options")
#else
#error "The instruction-set regions need GCC or Clang"
#endif
