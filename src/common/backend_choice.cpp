// The one place where every cipher family picks its backend by CPU features.
// Each choice reads the cached feature word (one relaxed atomic load), so it
// is lock-free and does no work at load time.
#include "common/cpu_features.hpp"

// ---- DES ---------------------------------------------------------------------
#include "des/des_backend.hpp"

namespace kalvex::des {

const DesBackend& ChosenDesBackend() {
    const auto backends = DesBackends();
#if KALVEX_HAVE_DES_AVX2
    if (common::CpuHas(common::kCpuAvx2)) return backends[kDesAvx2Index];
#endif
#if KALVEX_HAVE_DES_SSE2
    if (common::CpuHas(common::kCpuSse2)) return backends[kDesSse2Index];
#endif
    return backends[kDesTableIndex];
}

}  // namespace kalvex::des
