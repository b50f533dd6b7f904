// C entry points of the DES family.
#include "common/open_array.hpp"
#include "common/wipe.hpp"
#include "des/des.hpp"
#include "kalvex.h"

namespace {

using kalvex::common::CopyValueArray;
using kalvex::common::WipeOnExit;
using namespace kalvex::des;

// Builds the key schedule from a private, zero-padded copy of the key.
void ScheduleFromKey(const std::uint8_t* key, std::int32_t key_high, DesKeySchedule& schedule) {
    std::array<std::uint8_t, kDesKeySize> key_copy;
    WipeOnExit wipe_key(key_copy);
    CopyValueArray(key_copy, key, key_high);
    MakeDesKeySchedule(key_copy, schedule);
}

template <bool kEncrypt>
void CodeOneBlock(std::uint8_t* block, const std::uint8_t* key, std::int32_t key_high) {
    DesKeySchedule schedule;
    WipeOnExit wipe_schedule(schedule);
    ScheduleFromKey(key, key_high, schedule);
    std::array<std::uint8_t, kDesBlockSize> buffer;
    WipeOnExit wipe_buffer(buffer);
    for (std::size_t i = 0; i < kDesBlockSize; ++i) buffer[i] = block[i];
    if constexpr (kEncrypt) {
        EncryptDesBlock(buffer, schedule);
    } else {
        DecryptDesBlock(buffer, schedule);
    }
    for (std::size_t i = 0; i < kDesBlockSize; ++i) block[i] = buffer[i];
}

// ECB over the whole blocks of `data`. The schedule is the same for every
// block, so it is built once, before the first block is written.
template <bool kEncrypt>
void CodeBlocks(std::uint8_t* data, const std::uint8_t* key, std::int32_t key_high,
                std::int32_t len) {
    const std::int32_t blocks = len / 8;  // truncates toward zero
    if (blocks < 1) return;
    DesKeySchedule schedule;
    WipeOnExit wipe_schedule(schedule);
    ScheduleFromKey(key, key_high, schedule);
    if constexpr (kEncrypt) {
        EncryptDesBlocks(data, static_cast<std::size_t>(blocks), schedule);
    } else {
        DecryptDesBlocks(data, static_cast<std::size_t>(blocks), schedule);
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
