// The run-time choice of every family's backend, in one place.
//
// Each family keeps a constant table of the backends compiled in (constant-
// initialised: nothing runs at load time) with the portable one first, and
// picks from it by the cached CPU-feature word on each call. CpuHas is one
// relaxed atomic load, so the choice takes no lock and costs a compare.
#include "common/cpu_features.hpp"
#include "des/des_backend.hpp"
#include "idea/idea_backend.hpp"

namespace kalvex {

// ---- IDEA ------------------------------------------------------------------
namespace idea {
namespace {

bool IdeaAlways() { return true; }

#if KALVEX_IDEA_AVX2
bool HasAvx2() { return common::CpuHas(common::kCpuAvx2); }
#endif

// The AVX2 backend keeps the scalar single block: one block gains nothing
// from 16 lanes.
constexpr IdeaBackend kIdeaBackends[] = {
    {"portable", IdeaAlways, MakeIdeaKey, InvertIdeaKey, IdeaBlock, IdeaBlocks},
    {"scalar", IdeaAlways, MakeIdeaKeyScalar, InvertIdeaKeyScalar, IdeaBlockScalar,
     IdeaBlocksScalar},
#if KALVEX_IDEA_AVX2
    {"avx2", HasAvx2, MakeIdeaKeyAvx2, InvertIdeaKeyAvx2, IdeaBlockScalar, IdeaBlocksAvx2},
#endif
};

}  // namespace

std::span<const IdeaBackend> IdeaBackends() { return kIdeaBackends; }

const IdeaBackend& ChosenIdeaBackend() {
#if KALVEX_IDEA_AVX2
    if (HasAvx2()) return kIdeaBackends[2];
#endif
    return kIdeaBackends[1];
}

}  // namespace idea
}  // namespace kalvex

// ---- DES -------------------------------------------------------------------
// The list of DES backends is in des/des_backend.cpp; AVX2 first, then SSE2,
// then the table code that runs everywhere.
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
