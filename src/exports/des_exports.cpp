// C entry points of the DES family.
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "des/des.hpp"
#include "des/des_backend.hpp"
#include "kalvex.h"

namespace {

using kalvex::common::CopyValueArray;
using kalvex::common::WipeOnExit;
using namespace kalvex::des;

// A key that shares memory with the block gives the result for the key as it
// stood on entry: the backend reads the whole key and block before writing.
// A key of 8 bytes or more goes to the backend as it is: every backend reads
// the whole key before it writes the block, so no copy (and no copy to wipe)
// is needed for that; only a short key is copied and zero-padded.
template <bool kEncrypt>
void CodeOneBlock(std::uint8_t* block, const std::uint8_t* key, std::int32_t key_high) {
    const DesBackend& backend = ChosenDesBackend();
    const auto code = kEncrypt ? backend.encrypt_block : backend.decrypt_block;
    const DesBlock target(block, kDesBlockSize);
    if (key_high >= static_cast<std::int32_t>(kDesKeySize) - 1) {
        code(target, DesKey(key, kDesKeySize));
        return;
    }
    std::array<std::uint8_t, kDesKeySize> key_copy;
    WipeOnExit wipe_key(key_copy);
    CopyValueArray(key_copy, key, key_high);
    code(target, key_copy);
}

// ECB over the whole blocks of `data`. The schedule is the same for every
// block, so the backend builds it once for the whole array.
template <bool kEncrypt>
void CodeBlocks(std::uint8_t* data, const std::uint8_t* key, std::int32_t key_high,
                std::int32_t len) {
    const std::int32_t blocks = len / 8;  // truncates toward zero
    if (blocks < 1) return;
    std::array<std::uint8_t, kDesKeySize> key_copy;
    WipeOnExit wipe_key(key_copy);
    CopyValueArray(key_copy, key, key_high);
    const DesBackend& backend = ChosenDesBackend();
    if constexpr (kEncrypt) {
        backend.encrypt_blocks(data, static_cast<std::size_t>(blocks), key_copy);
    } else {
        backend.decrypt_blocks(data, static_cast<std::size_t>(blocks), key_copy);
    }
}

}  // namespace

extern "C" {

KALVEX_API void KALVEX_CALL EncodeDES(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    CodeOneBlock<true>(Block, Key, KeyHigh);
}

KALVEX_API void KALVEX_CALL DecodeDES(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    CodeOneBlock<false>(Block, Key, KeyHigh);
}

KALVEX_API void KALVEX_CALL EncodeArrayDES(uint8_t* Data, int32_t, const uint8_t* Key,
                                           int32_t KeyHigh, int32_t Len) {
    CodeBlocks<true>(Data, Key, KeyHigh, Len);
}

KALVEX_API void KALVEX_CALL DecodeArrayDES(uint8_t* Data, int32_t, const uint8_t* Key,
                                           int32_t KeyHigh, int32_t Len) {
    CodeBlocks<false>(Data, Key, KeyHigh, Len);
}

}  // extern "C"
