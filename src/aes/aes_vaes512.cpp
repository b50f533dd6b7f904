// SPDX-License-Identifier: MIT
// AES-128 over many blocks with VAES on 512-bit vectors: four blocks a
// vector, four vectors (sixteen blocks) in flight, the key expanded once with
// AES-NI (aes_x86ni_core.hpp, compiled here in the AVX-512 VAES region). The
// blocks after the last whole vector go through 128-bit AES-NI. Arrays only.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "aes/aes_backends.hpp"
#include "common/isa_scope.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"

KALVEX_BEGIN_VAES512

#include "aes/aes_x86ni_core.hpp"

namespace kalvex::aes::vaes512 {
namespace {

// The registers only AVX-512 has, zmm16-31 on x86-64: the return's
// vzeroupper clears the upper halves of zmm0-15 only, and the caller's
// register clearing reaches xmm0-15.
inline void ClearHighRegisters() {
#if defined(__x86_64__)
    __asm__ __volatile__(
        "vpxord %%xmm16,%%xmm16,%%xmm16; vpxord %%xmm17,%%xmm17,%%xmm17; vpxord "
        "%%xmm18,%%xmm18,%%xmm18; vpxord %%xmm19,%%xmm19,%%xmm19\n\t"
        "vpxord %%xmm20,%%xmm20,%%xmm20; vpxord %%xmm21,%%xmm21,%%xmm21; vpxord "
        "%%xmm22,%%xmm22,%%xmm22; vpxord %%xmm23,%%xmm23,%%xmm23\n\t"
        "vpxord %%xmm24,%%xmm24,%%xmm24; vpxord %%xmm25,%%xmm25,%%xmm25; vpxord "
        "%%xmm26,%%xmm26,%%xmm26; vpxord %%xmm27,%%xmm27,%%xmm27\n\t"
        "vpxord %%xmm28,%%xmm28,%%xmm28; vpxord %%xmm29,%%xmm29,%%xmm29; vpxord "
        "%%xmm30,%%xmm30,%%xmm30; vpxord %%xmm31,%%xmm31,%%xmm31" ::
            : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
              "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
#endif
}

// Round key k in all four lanes (the zero-masked form: GCC 12 warns on the
// undefined source lanes of the plain one).
inline __m512i Broadcast4(__m128i k) { return _mm512_maskz_broadcast_i32x4(0xffff, k); }

inline __m512i LoadVector(const __m512i* p) { return _mm512_loadu_si512(p); }
inline void StoreVector(__m512i* p, __m512i v) { _mm512_storeu_si512(p, v); }

KALVEX_AES_LANES(Lanes512, __m512i, 4, Broadcast4, LoadVector, StoreVector, _mm512_xor_si512,
                 _mm512_aesenc_epi128, _mm512_aesenclast_epi128, _mm512_aesdec_epi128,
                 _mm512_aesdeclast_epi128, ClearHighRegisters);

using Arrays = FourVectorsInFlight<Lanes512, common::burn_sites::kAesVaes512Array>;

}  // namespace

KALVEX_AES_ARRAY_FUNCTIONS(Arrays::Run)

}  // namespace kalvex::aes::vaes512

KALVEX_END_ISA
