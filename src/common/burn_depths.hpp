// SPDX-License-Identifier: MIT
// The stack-burn depths (common/stack_burn.hpp), one entry per call site of
// RunThenBurnStack: the deepest byte below the site's stack pointer that its
// work leaves depending on a key or data, measured on x86-64 Linux, 64-bit
// Windows and 32-bit Windows (32-bit x86) by the build with
// KALVEX_MEASURE_BURN. Written by `bash scripts/burn_depths.sh --write`;
// scripts/test.d/32-burn-depths.sh fails when a depth here is below a fresh
// measurement. By hand only to add a site: its line with the next id and
// zero depths, then the write.
#pragma once

#include <cstddef>

namespace kalvex::common {

struct BurnSite {
    unsigned id;
    std::size_t x86_64, win64, i386;
};

namespace burn_sites {

inline constexpr BurnSite kDesTableBlock{0, 256, 256, 256};
inline constexpr BurnSite kDesTableArray{1, 832, 832, 576};
inline constexpr BurnSite kDesAvx2Block{2, 0, 0, 192};
inline constexpr BurnSite kDesBitsliced2{3, 4288, 4544, 4480};
inline constexpr BurnSite kDesBitsliced4{4, 8512, 8768, 8896};
inline constexpr BurnSite kDesBitsliced8{5, 12992, 13056, 19648};
inline constexpr BurnSite kIdeaPrepared{6, 832, 1024, 960};
inline constexpr BurnSite kIdeaSse2DecryptionTable{7, 0, 0, 576};
inline constexpr BurnSite kIdeaSse2ApplyBlock{8, 512, 704, 704};
inline constexpr BurnSite kIdeaSse2ApplyBlocks{9, 832, 1024, 896};
inline constexpr BurnSite kIdeaSse2EncryptBlock{10, 448, 640, 640};
inline constexpr BurnSite kIdeaSse2DecryptBlock{11, 640, 640, 960};
inline constexpr BurnSite kIdeaAvx2DecryptionTable{12, 0, 0, 512};
inline constexpr BurnSite kIdeaAvx2EncryptBlock{13, 640, 832, 896};
inline constexpr BurnSite kIdeaAvx2DecryptBlock{14, 640, 1024, 1216};
inline constexpr BurnSite kIdeaAvx2ApplyBlock{15, 0, 0, 448};
inline constexpr BurnSite kIdeaAvx2Array{16, 4928, 5376, 5184};
inline constexpr BurnSite kAesBitsliced{17, 1152, 1152, 640};
inline constexpr BurnSite kAesSsse3Encrypt{18, 0, 0, 320};
inline constexpr BurnSite kAesSsse3Decrypt{19, 128, 320, 704};
inline constexpr BurnSite kRc4Unrolled{20, 0, 0, 1152};
inline constexpr BurnSite kRc4Sse2{21, 0, 0, 1152};
inline constexpr BurnSite kAesSsse3EncryptArray{22, 384, 576, 640};
inline constexpr BurnSite kAesNiArray{23, 448, 576, 640};
inline constexpr BurnSite kAesVaesArray{24, 1024, 1216, 1344};
inline constexpr BurnSite kAesVaes512Array{25, 1024, 1216, 2304};
inline constexpr BurnSite kAesSsse3DecryptArray{26, 384, 576, 832};
inline constexpr BurnSite kAesBitslicedArray{27, 1984, 2176, 1152};

inline constexpr unsigned kCount = 28;
inline constexpr const char* kNames[kCount] = {
    "DesTableBlock",
    "DesTableArray",
    "DesAvx2Block",
    "DesBitsliced2",
    "DesBitsliced4",
    "DesBitsliced8",
    "IdeaPrepared",
    "IdeaSse2DecryptionTable",
    "IdeaSse2ApplyBlock",
    "IdeaSse2ApplyBlocks",
    "IdeaSse2EncryptBlock",
    "IdeaSse2DecryptBlock",
    "IdeaAvx2DecryptionTable",
    "IdeaAvx2EncryptBlock",
    "IdeaAvx2DecryptBlock",
    "IdeaAvx2ApplyBlock",
    "IdeaAvx2Array",
    "AesBitsliced",
    "AesSsse3Encrypt",
    "AesSsse3Decrypt",
    "Rc4Unrolled",
    "Rc4Sse2",
    "AesSsse3EncryptArray",
    "AesNiArray",
    "AesVaesArray",
    "AesVaes512Array",
    "AesSsse3DecryptArray",
    "AesBitslicedArray",
};

}  // namespace burn_sites

}  // namespace kalvex::common
