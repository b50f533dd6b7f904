// IDEA backends: interchangeable implementations of the key schedule, the
// one-block transform and the transform over many blocks, chosen at run time
// by CPU features.
//
// IdeaBackends() lists every backend compiled in, the portable one first; the
// tests run each available one against the portable code. ChosenIdeaBackend()
// is the one the exports call. Every backend gives the same bytes as the
// portable routines of idea.hpp for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "idea/idea.hpp"

namespace kalvex::idea {

struct IdeaBackend {
    const char* name;
    bool (*available)();
    // The encryption table of `key`, or the decryption table when `encrypt`
    // is false (MakeIdeaKey).
    void (*make_key)(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                     bool encrypt);
    // The decryption table that undoes `encryption` (InvertIdeaKey).
    void (*invert_key)(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
    // One block in place (IdeaBlock).
    void (*block)(std::span<std::uint8_t, kIdeaBlockSize> block, const IdeaSubKeys& table);
    // ECB over `count` consecutive 8-byte blocks at `data` (IdeaBlocks).
    void (*blocks)(std::uint8_t* data, std::size_t count, const IdeaSubKeys& table);
};

std::span<const IdeaBackend> IdeaBackends();
const IdeaBackend& ChosenIdeaBackend();

// The 18 multiplicative subkeys whose inverses the decryption table needs:
// element 2m is E[6m], element 2m + 1 is E[6m + 3] (m = 8: the output
// transformation).
inline constexpr std::size_t kIdeaInvertedCount = 18;
using IdeaMultipliers = std::array<std::uint16_t, kIdeaInvertedCount>;

// Scalar (idea_scalar.cpp, plain C++): a 64-bit word-oriented key schedule,
// the decryption table with one batched inversion, and a block transform with
// a shorter multiplication. Runs everywhere.
void MakeIdeaKeyScalar(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                       bool encrypt);
void InvertIdeaKeyScalar(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
// The building blocks the other backends share: the encryption table, and
// the positions of the decryption table that need no inversion (additive
// subkeys negated and exchanged, mixing multipliers moved).
void MakeIdeaEncryptionKeyScalar(std::span<const std::uint8_t, kIdeaKeySize> key,
                                 IdeaSubKeys& table);
void FillIdeaDecryptionAddends(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
// MakeIdeaKey with a backend's own derivation of the decryption table.
using IdeaKeyInverter = void (*)(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
void MakeIdeaKeyWith(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                     bool encrypt, IdeaKeyInverter invert);
void IdeaBlockScalar(std::span<std::uint8_t, kIdeaBlockSize> block, const IdeaSubKeys& table);
void IdeaBlocksScalar(std::uint8_t* data, std::size_t count, const IdeaSubKeys& table);

#if KALVEX_IDEA_AVX2  // set by the build where idea_avx2.cpp is compiled
// AVX2 (idea_avx2.cpp, built with -mavx2): 16 blocks at once, and the 18
// inversions of the decryption table side by side in the lanes; needs
// kCpuAvx2.
void MakeIdeaKeyAvx2(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                     bool encrypt);
void InvertIdeaKeyAvx2(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
void IdeaBlocksAvx2(std::uint8_t* data, std::size_t count, const IdeaSubKeys& table);
#endif

}  // namespace kalvex::idea
