// SPDX-License-Identifier: MIT
// The library's internal bulk interface in C++ (kalvex_bulk.h is the same in
// C, and says what every call does): ECB over many whole blocks with one key
// setup per call, and an RC4 keystream continued across calls. For the
// library's own tool and bindings, through the static library; the shared
// library and the DLL export none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bulk/kalvex_bulk.h"

namespace kalvex::bulk {

// The block ciphers of the bulk calls.
enum class Cipher { kDes, kIdea, kAes };
enum class Direction { kEncrypt, kDecrypt };

// The block and key sizes of each cipher, by its Cipher value.
struct CipherSizes {
    std::size_t block;
    std::size_t key;
};
inline constexpr CipherSizes kCipherSizes[] = {
    {KALVEX_BULK_DES_BLOCK_SIZE, KALVEX_BULK_DES_KEY_SIZE},
    {KALVEX_BULK_IDEA_BLOCK_SIZE, KALVEX_BULK_IDEA_KEY_SIZE},
    {KALVEX_BULK_AES_BLOCK_SIZE, KALVEX_BULK_AES_KEY_SIZE}};

constexpr std::size_t BlockSize(Cipher cipher) {
    return kCipherSizes[static_cast<int>(cipher)].block;
}
constexpr std::size_t KeySize(Cipher cipher) { return kCipherSizes[static_cast<int>(cipher)].key; }

// `data` in place under `key` (KeySize(cipher) bytes).
inline void CodeBlocks(Cipher cipher, Direction direction, std::span<std::uint8_t> data,
                       const std::uint8_t* key) {
    using Function = void(std::uint8_t*, std::size_t, const std::uint8_t*);
    static constexpr Function* kFunctions[3][2] = {
        {kalvex_bulk_des_encrypt, kalvex_bulk_des_decrypt},
        {kalvex_bulk_idea_encrypt, kalvex_bulk_idea_decrypt},
        {kalvex_bulk_aes_encrypt, kalvex_bulk_aes_decrypt}};
    kFunctions[static_cast<int>(cipher)][static_cast<int>(direction)](data.data(), data.size(),
                                                                      key);
}

// The same with the cipher fixed and the key's size checked at compile time:
// bulk::Encrypt<Cipher::kAes>(data, key).
template <Cipher kCipher>
using KeyOf = std::span<const std::uint8_t, KeySize(kCipher)>;

template <Cipher kCipher>
inline void Encrypt(std::span<std::uint8_t> data, KeyOf<kCipher> key) {
    CodeBlocks(kCipher, Direction::kEncrypt, data, key.data());
}
template <Cipher kCipher>
inline void Decrypt(std::span<std::uint8_t> data, KeyOf<kCipher> key) {
    CodeBlocks(kCipher, Direction::kDecrypt, data, key.data());
}

// An RC4 keystream continued across calls; wiped when it goes.
class Rc4Stream {
  public:
    explicit Rc4Stream(std::span<const std::uint8_t> key) {
        kalvex_bulk_rc4_init(&rc4_, key.data(), key.size());
    }
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;
    ~Rc4Stream() { kalvex_bulk_rc4_wipe(&rc4_); }

    void Code(std::span<std::uint8_t> data) {
        kalvex_bulk_rc4_code(&rc4_, data.data(), data.size());
    }
    void Restart() { kalvex_bulk_rc4_restart(&rc4_); }

  private:
    kalvex_bulk_rc4 rc4_{};
};

}  // namespace kalvex::bulk
