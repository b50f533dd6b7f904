/* SPDX-License-Identifier: MIT */
/* The exports the painted-stack residue checks call, shared by the Linux
 * suite (residue_test.cpp) and the Windows program (residue_windows.c): one
 * name per kind of call, and the export each one calls. Include after
 * kalvex.h. */
#ifndef KALVEX_TESTS_RESIDUE_EXPORTS_H
#define KALVEX_TESTS_RESIDUE_EXPORTS_H

#include <stdint.h>

enum ResidueExport {
    kEncodeDES,
    kDecodeDES,
    kEncodeArrayDES,
    kDecodeArrayDES,
    kMakeIdeaKeyEncrypt,
    kMakeIdeaKeyDecrypt,
    kIdeaBlock,
    kEncodeIdea,
    kDecodeIdea,
    kEncodeArrayIdea,
    kDecodeArrayIdea,
    kMakeRC4Key,
    kCodeRC4,
    kEncodeAes,
    kDecodeAes
};

/* The address of the export `what` calls (MakeIdeaKey for both directions),
 * as the integer the trampoline's record holds. */
static inline uintptr_t ResidueFunction(enum ResidueExport what) {
    switch (what) {
        case kEncodeDES:
            return (uintptr_t)EncodeDES;
        case kDecodeDES:
            return (uintptr_t)DecodeDES;
        case kEncodeArrayDES:
            return (uintptr_t)EncodeArrayDES;
        case kDecodeArrayDES:
            return (uintptr_t)DecodeArrayDES;
        case kMakeIdeaKeyEncrypt:
        case kMakeIdeaKeyDecrypt:
            return (uintptr_t)MakeIdeaKey;
        case kIdeaBlock:
            return (uintptr_t)IdeaBlock;
        case kEncodeIdea:
            return (uintptr_t)EncodeIdea;
        case kDecodeIdea:
            return (uintptr_t)DecodeIdea;
        case kEncodeArrayIdea:
            return (uintptr_t)EncodeArrayIdea;
        case kDecodeArrayIdea:
            return (uintptr_t)DecodeArrayIdea;
        case kMakeRC4Key:
            return (uintptr_t)MakeRC4Key;
        case kCodeRC4:
            return (uintptr_t)CodeRC4;
        case kEncodeAes:
            return (uintptr_t)EncodeAes;
        case kDecodeAes:
            return (uintptr_t)DecodeAes;
    }
    return 0;
}

#endif
