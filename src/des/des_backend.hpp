// Interchangeable DES implementations behind one small interface.
//
// Every backend takes the raw 8-byte key (parity bits included) and builds
// whatever schedule it needs inside the call, wiping it before return; the
// single-block functions read the whole key and block before writing the block
// (the export passes a long key in place, which may overlap the block). All backends
// give bit-identical results; they differ only in speed and in the CPUs they
// run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvex::des {

using DesKey = std::span<const std::uint8_t, 8>;
using DesBlock = std::span<std::uint8_t, 8>;

struct DesBackend {
    const char* name;
    bool (*available)();
    void (*encrypt_block)(DesBlock block, DesKey key);
    void (*decrypt_block)(DesBlock block, DesKey key);
    // ECB over `blocks` consecutive 8-byte blocks starting at `data`.
    void (*encrypt_blocks)(std::uint8_t* data, std::size_t blocks, DesKey key);
    void (*decrypt_blocks)(std::uint8_t* data, std::size_t blocks, DesKey key);
};

// Every backend compiled in, the portable reference first. Tests run each
// available one; the library itself uses ChosenDesBackend().
std::span<const DesBackend> DesBackends();

// The fastest backend this CPU runs. Both live in src/common/backend_choice.cpp.
const DesBackend& ChosenDesBackend();

// The portable reference (des_portable.cpp) behind this interface
// (des_backend.cpp).
void EncryptDesBlockPortable(DesBlock block, DesKey key);
void DecryptDesBlockPortable(DesBlock block, DesKey key);
void EncryptDesBlocksPortable(std::uint8_t* data, std::size_t blocks, DesKey key);
void DecryptDesBlocksPortable(std::uint8_t* data, std::size_t blocks, DesKey key);

// Word-oriented table DES (des_tab.cpp): usable on every CPU, also the
// single-block path and the short-tail path of the bit-sliced backend.
void EncryptDesBlockTab(DesBlock block, DesKey key);
void DecryptDesBlockTab(DesBlock block, DesKey key);
void EncryptDesBlocksTab(std::uint8_t* data, std::size_t blocks, DesKey key);
void DecryptDesBlocksTab(std::uint8_t* data, std::size_t blocks, DesKey key);

#if KALVEX_HAVE_DES_SSE2
// Bit-sliced DES over 128 blocks at a time with SSE2 (des_sse2_bitsliced.cpp).
void EncryptDesBlocksSse2(std::uint8_t* data, std::size_t blocks, DesKey key);
void DecryptDesBlocksSse2(std::uint8_t* data, std::size_t blocks, DesKey key);
#endif

#if KALVEX_HAVE_DES_AVX2
// Bit-sliced DES over 256 blocks at a time with AVX2 (des_avx2_bitsliced.cpp).
void EncryptDesBlocksAvx2(std::uint8_t* data, std::size_t blocks, DesKey key);
void DecryptDesBlocksAvx2(std::uint8_t* data, std::size_t blocks, DesKey key);
// One block with AVX2 and BMI2 (des_avx2_block.cpp): the key schedule and
// the permutations as vector bit gathers, table rounds.
void EncryptDesBlockAvx2(DesBlock block, DesKey key);
void DecryptDesBlockAvx2(DesBlock block, DesKey key);
#endif

}  // namespace kalvex::des
