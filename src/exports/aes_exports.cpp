// C entry points of the AES family.
#include "aes/aes.hpp"
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "kalvex.h"

namespace {

using kalvex::common::CopyValueArray;
using kalvex::common::WipeOnExit;
using namespace kalvex::aes;

template <bool kEncrypt>
void CodeOneBlock(std::uint8_t* block, const std::uint8_t* key, std::int32_t key_high) {
    AesRoundKeys round_keys;
    WipeOnExit wipe_round_keys(round_keys);
    {
        std::array<std::uint8_t, kAesKeySize> key_copy;
        WipeOnExit wipe_key(key_copy);
        CopyValueArray(key_copy, key, key_high);
        ExpandAesKey(round_keys, key_copy);
    }
    std::array<std::uint8_t, kAesBlockSize> buffer;
    WipeOnExit wipe_buffer(buffer);
    for (std::size_t i = 0; i < kAesBlockSize; ++i) buffer[i] = block[i];
    if constexpr (kEncrypt) {
        EncryptAesBlock(buffer, round_keys);
    } else {
        DecryptAesBlock(buffer, round_keys);
    }
    for (std::size_t i = 0; i < kAesBlockSize; ++i) block[i] = buffer[i];
}

}  // namespace

extern "C" {

KALVEX_API void KALVEX_CALL EncodeAes(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    CodeOneBlock<true>(Block, Key, KeyHigh);
}

KALVEX_API void KALVEX_CALL DecodeAes(uint8_t* Block, int32_t, const uint8_t* Key, int32_t KeyHigh) {
    CodeOneBlock<false>(Block, Key, KeyHigh);
}

}  // extern "C"
