// AES known answers: FIPS-197 Appendix C (example vectors), Appendix
// A.1 (the key expansion worked through word by word) and the ECB-AES128
// example of NIST SP 800-38A, F.1.1 / F.1.2. Values as printed, byte 0 first.
#pragma once

#include <array>
#include <string_view>

namespace kalvex::test {

struct AesKnownAnswer {
    std::string_view key;
    std::string_view plaintext;
    std::string_view ciphertext;
};

inline constexpr AesKnownAnswer kAesFips197Example = {"000102030405060708090a0b0c0d0e0f",
                                                      "00112233445566778899aabbccddeeff",
                                                      "69c4e0d86a7b0430d8cdb78070b4c55a"};

// FIPS-197 C.2 and C.3: the same plaintext under the keys 00 01 .. 17 and
// 00 01 .. 1f with AES-192 and AES-256. Their first 16 key bytes are the C.1
// key, so an AES-128-only cipher must give the C.1 ciphertext instead.
inline constexpr std::string_view kAes192ExampleCiphertext = "dda97ca4864cdfe06eaf70a0ec0d7191";
inline constexpr std::string_view kAes256ExampleCiphertext = "8ea2b7ca516745bfeafc49904b496089";

// The cipher key of FIPS-197 A.1 and its 44 schedule words w[0..43]; each
// word's first hex pair is its first byte.
inline constexpr std::string_view kAesExpansionKey = "2b7e151628aed2a6abf7158809cf4f3c";
inline constexpr std::array<std::string_view, 44> kAesExpansionWords = {
    "2b7e1516", "28aed2a6", "abf71588", "09cf4f3c", "a0fafe17", "88542cb1", "23a33939", "2a6c7605",
    "f2c295f2", "7a96b943", "5935807a", "7359f67f", "3d80477d", "4716fe3e", "1e237e44", "6d7a883b",
    "ef44a541", "a8525b7f", "b671253b", "db0bad00", "d4d1c6f8", "7c839d87", "caf2b8bc", "11f915bc",
    "6d88a37a", "110b3efd", "dbf98641", "ca0093fd", "4e54f70e", "5f5fc9f3", "84a64fb2", "4ea6dc4f",
    "ead27321", "b58dbad2", "312bf560", "7f8d292f", "ac7766f3", "19fadc21", "28d12941", "575c006e",
    "d014f9a8", "c9ee2589", "e13f0cc8", "b6630ca6"};

// ECB-AES128: four blocks under the A.1 key.
inline constexpr std::array<AesKnownAnswer, 4> kAesEcbExample = {{
    {kAesExpansionKey, "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
    {kAesExpansionKey, "ae2d8a571e03ac9c9eb76fac45af8e51", "f5d3d58503b9699de785895a96fdbaaf"},
    {kAesExpansionKey, "30c81c46a35ce411e5fbc1191a0a52ef", "43b1cd7f598ece23881b00e3ed030688"},
    {kAesExpansionKey, "f69f2445df4f9b17ad2b417be66c3710", "7b0c785e27e8ad3f8223207104725dd4"},
}};

}  // namespace kalvex::test
