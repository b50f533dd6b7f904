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
    // One block in place (IdeaBlock).
    void (*block)(std::span<std::uint8_t, kIdeaBlockSize> block, const IdeaSubKeys& table);
    // ECB over `count` consecutive 8-byte blocks at `data` (IdeaBlocks).
    void (*blocks)(std::uint8_t* data, std::size_t count, const IdeaSubKeys& table);
};

std::span<const IdeaBackend> IdeaBackends();
const IdeaBackend& ChosenIdeaBackend();

// Scalar (idea_scalar.cpp, plain C++): a 64-bit word-oriented key schedule,
// the decryption table with one batched inversion, and a block transform with
// a shorter multiplication. Runs everywhere.
void MakeIdeaKeyScalar(std::span<const std::uint8_t, kIdeaKeySize> key, IdeaSubKeys& table,
                       bool encrypt);
// The decryption table of `encryption` (same result as InvertIdeaKey).
void InvertIdeaKeyScalar(const IdeaSubKeys& encryption, IdeaSubKeys& decryption);
void IdeaBlockScalar(std::span<std::uint8_t, kIdeaBlockSize> block, const IdeaSubKeys& table);
void IdeaBlocksScalar(std::uint8_t* data, std::size_t count, const IdeaSubKeys& table);

#if KALVEX_IDEA_AVX2  // set by the build where idea_avx2.cpp is compiled
// AVX2 (idea_avx2.cpp, built with -mavx2): 16 blocks at once; needs kCpuAvx2.
void IdeaBlocksAvx2(std::uint8_t* data, std::size_t count, const IdeaSubKeys& table);
#endif

}  // namespace kalvex::idea
