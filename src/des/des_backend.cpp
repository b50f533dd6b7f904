// The list of DES backends, and the portable reference wrapped as one.
#include "des/des_backend.hpp"

#include <array>

#include "common/wipe.hpp"
#include "des/des.hpp"

namespace kalvex::des {
namespace {

using common::WipeOnExit;

bool AlwaysAvailable() { return true; }

template <bool kEncrypt>
void PortableBlocks(std::uint8_t* data, std::size_t blocks, DesKey key) {
    DesKeySchedule schedule;
    WipeOnExit wipe_schedule(schedule);
    MakeDesKeySchedule(key, schedule);
    if constexpr (kEncrypt) {
        EncryptDesBlocks(data, blocks, schedule);
    } else {
        DecryptDesBlocks(data, blocks, schedule);
    }
}

template <bool kEncrypt>
void PortableBlock(DesBlock block, DesKey key) {
    PortableBlocks<kEncrypt>(block.data(), 1, key);
}

// Constant-initialised: only function addresses, no work at load time.
constexpr DesBackend kDesBackendList[] = {
    {"portable", AlwaysAvailable, PortableBlock<true>, PortableBlock<false>, PortableBlocks<true>,
     PortableBlocks<false>},
    {"table", AlwaysAvailable, EncryptDesBlockTab, DecryptDesBlockTab, EncryptDesBlocksTab,
     DecryptDesBlocksTab},
#if KALVEX_HAVE_DES_SSE2
    {"sse2-bitsliced", DesSse2Available, EncryptDesBlockTab, DecryptDesBlockTab,
     EncryptDesBlocksSse2, DecryptDesBlocksSse2},
#endif
#if KALVEX_HAVE_DES_AVX2
    {"avx2-bitsliced", DesAvx2Available, EncryptDesBlockTab, DecryptDesBlockTab,
     EncryptDesBlocksAvx2, DecryptDesBlocksAvx2},
#endif
};

}  // namespace

std::span<const DesBackend> DesBackends() { return kDesBackendList; }

#if KALVEX_HAVE_DES_SSE2
static_assert(kDesBackendList[kDesSse2Index].encrypt_blocks == EncryptDesBlocksSse2);
#endif
#if KALVEX_HAVE_DES_AVX2
static_assert(kDesBackendList[kDesAvx2Index].encrypt_blocks == EncryptDesBlocksAvx2);
#endif

}  // namespace kalvex::des
