// SPDX-License-Identifier: MIT
// AES-128 over many blocks with VAES on 256-bit vectors: two blocks a
// vector, four vectors (eight blocks) in flight, the key expanded once with
// AES-NI (the code of aes_x86ni_core.hpp, compiled here in the VAES region,
// VEX-encoded). The blocks after the last whole vector go through 128-bit
// AES-NI. Arrays only: one block gains nothing from wider vectors.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "aes/aes_backends.hpp"
#include "common/isa_scope.hpp"
#include "common/stack_burn.hpp"
#include "common/wipe.hpp"

KALVEX_BEGIN_VAES

#include "aes/aes_x86ni_core.hpp"

namespace kalvex::aes::vaes {
namespace {

KALVEX_AES_LANES(Lanes256, __m256i, 2, _mm256_broadcastsi128_si256, _mm256_loadu_si256,
                 _mm256_storeu_si256, _mm256_xor_si256, _mm256_aesenc_epi128,
                 _mm256_aesenclast_epi128, _mm256_aesdec_epi128, _mm256_aesdeclast_epi128,
                 NothingToFinish);

using Arrays = FourVectorsInFlight<Lanes256, common::burn_sites::kAesVaesArray>;

}  // namespace

KALVEX_AES_ARRAY_FUNCTIONS(Arrays::Run)

}  // namespace kalvex::aes::vaes

KALVEX_END_ISA
