// SPDX-License-Identifier: MIT
// The bulk calls of kalvex_bulk.h over the families' chosen backends: the
// DES, IDEA and AES array backends, the RC4 coding with its indices kept by the caller. Each call
// is defined as the exports are (every call-used register zeroed on return); the backends burn the
// stack they use, and the key copies and schedules kept here are wiped.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "aes/aes_backends.hpp"
#include "bulk/kalvex_bulk.h"
#include "common/backend_list.hpp"
#include "common/clear_registers.hpp"
#include "common/wipe.hpp"
#include "des/des_backends.hpp"
#include "idea/idea_backends.hpp"
#include "rc4/rc4_backends.hpp"

#define KALVEX_BULK_CALL extern "C" KALVEX_CLEAN_RETURN void

namespace {

namespace aes = kalvex::aes;
namespace des = kalvex::des;
namespace idea = kalvex::idea;
namespace rc4 = kalvex::rc4;
using kalvex::common::CallChosen;
using kalvex::common::ClearVectorRegistersOnReturn;
using kalvex::common::WipeOnExit;

// A private copy of the key: the array backends may read the key again after
// they have written blocks (a bit-sliced batch and then the table tail each
// set up their schedule), so a key inside the data is taken as it stood on
// entry.
template <std::size_t kSize>
struct KeyCopy {
    explicit KeyCopy(const std::uint8_t* key) { std::copy_n(key, kSize, bytes.data()); }
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;
    ~KeyCopy() { kalvex::common::Wipe(bytes.data(), kSize); }
    std::span<const std::uint8_t, kSize> span() const { return bytes; }
    std::array<std::uint8_t, kSize> bytes;
};

// The chosen entry of an array list (DES's, AES's) over the whole blocks in
// `len` bytes, with a private copy of the key: the array backends take the
// block count as a size_t, so any length goes in one call with one key
// schedule.
template <const auto& kList, std::size_t kBlockSize, std::size_t kKeySize, bool kEncrypt>
void ArrayBlocks(std::uint8_t* data, std::size_t len, const std::uint8_t* key) {
    using Entry = std::remove_cvref_t<decltype(kList[0])>;
    if (len < kBlockSize) return;
    const KeyCopy<kKeySize> copy(key);
    CallChosen<kList, kEncrypt ? &Entry::encrypt : &Entry::decrypt>(data, len / kBlockSize,
                                                                    copy.span());
}

template <bool kEncrypt>
constexpr auto* DesBlocks =
    ArrayBlocks<des::kArrayBackendList, des::kBlockSize, des::kKeySize, kEncrypt>;

// AES: the key expanded once for all the blocks.
template <bool kEncrypt>
constexpr auto* AesBlocks =
    ArrayBlocks<aes::kArrayBackendList, aes::kBlockSize, aes::kKeySize, kEncrypt>;

// The table is built from the key before any block is written, so a key
// inside the data needs no copy.
template <bool kEncrypt>
void IdeaBlocks(std::uint8_t* data, std::size_t len, const std::uint8_t* key) {
    const std::size_t blocks = len / idea::kBlockSize;
    if (blocks == 0) return;
    idea::SubkeyTable table;
    WipeOnExit wipe_table(table);
    CallChosen<idea::kBackendList, &idea::Backend::make_table>(idea::Key(key, idea::kKeySize),
                                                               table, kEncrypt);
    CallChosen<idea::kBackendList, &idea::Backend::blocks>(data, blocks, table);
}

}  // namespace

// The two calls of one block cipher: Blocks<true> encrypts, Blocks<false>
// decrypts.
#define KALVEX_BULK_BLOCK_CALLS(cipher, Blocks)                                \
    KALVEX_BULK_CALL kalvex_bulk_##cipher##_encrypt(uint8_t* data, size_t len, \
                                                    const uint8_t* key) {      \
        const ClearVectorRegistersOnReturn clear_vector_registers;             \
        Blocks<true>(data, len, key);                                          \
    }                                                                          \
    KALVEX_BULK_CALL kalvex_bulk_##cipher##_decrypt(uint8_t* data, size_t len, \
                                                    const uint8_t* key) {      \
        const ClearVectorRegistersOnReturn clear_vector_registers;             \
        Blocks<false>(data, len, key);                                         \
    }

KALVEX_BULK_BLOCK_CALLS(des, DesBlocks)
KALVEX_BULK_BLOCK_CALLS(idea, IdeaBlocks)
KALVEX_BULK_BLOCK_CALLS(aes, AesBlocks)

KALVEX_BULK_CALL kalvex_bulk_rc4_init(kalvex_bulk_rc4* stream, const uint8_t* key, size_t key_len) {
    const ClearVectorRegistersOnReturn clear_vector_registers;
    // Every backend reads the whole key before it writes the state.
    CallChosen<rc4::kBackendList, &rc4::Backend::make_key>(
        rc4::State(stream->state, rc4::kStateSize),
        std::span<const std::uint8_t>(key, std::min(key_len, rc4::kMaxKeySize)));
    stream->i = 0;
    stream->j = 0;
}

KALVEX_BULK_CALL kalvex_bulk_rc4_code(kalvex_bulk_rc4* stream, uint8_t* data, size_t len) {
    const ClearVectorRegistersOnReturn clear_vector_registers;
    if (len == 0) return;
    rc4::Position position{stream->i, stream->j};
    WipeOnExit wipe_position(position);
    CallChosen<rc4::kBackendList, &rc4::Backend::code>(
        std::span<std::uint8_t>(data, len), rc4::State(stream->state, rc4::kStateSize), position);
    stream->i = position.i;
    stream->j = position.j;
}

KALVEX_BULK_CALL kalvex_bulk_rc4_restart(kalvex_bulk_rc4* stream) {
    stream->i = 0;
    stream->j = 0;
}

KALVEX_BULK_CALL kalvex_bulk_rc4_wipe(kalvex_bulk_rc4* stream) {
    kalvex::common::Wipe(stream, sizeof *stream);
}
