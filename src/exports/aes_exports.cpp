// C entry points of the AES family: the chosen backend on the caller's block.
#include "aes/aes_backend.hpp"
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "kalvex.h"

namespace {

using namespace kalvex::aes;

// A key array of at least 16 elements is handed to the backend as it is
// (every backend reads the whole key before it writes the block); a shorter
// one goes through a zero-padded private copy.
template <bool kEncrypt>
void CodeOneBlock(std::uint8_t* block, const std::uint8_t* key, std::int32_t key_high) {
    const auto code = kEncrypt ? EncodeAesChosen : DecodeAesChosen;
    const std::span<std::uint8_t, kAesBlockSize> block_span(block, kAesBlockSize);
    if (key_high >= static_cast<std::int32_t>(kAesKeySize) - 1) [[likely]] {
        code(block_span, std::span<const std::uint8_t, kAesKeySize>(key, kAesKeySize));
        return;
    }
    std::array<std::uint8_t, kAesKeySize> key_copy;
    kalvex::common::WipeOnExit wipe_key(key_copy);
    kalvex::common::CopyValueArray(key_copy, key, key_high);
    code(block_span, key_copy);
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
