// SPDX-License-Identifier: MIT
// Every known answer of tests/vectors through the exports: each block-cipher
// entry encoded and decoded, each RC4 entry coded by one MakeRC4Key and one
// CodeRC4 call. The per-cipher files check what follows from each cipher's
// definition.
#include "support/known_answers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvex.h"
#include "support/open_array_calls.hpp"

namespace kalvex::test {
namespace {

using VectorCall = std::vector<std::uint8_t> (*)(std::vector<std::uint8_t> block,
                                                 const std::vector<std::uint8_t>& key);

struct BlockExports {
    const char* file;
    const char* section;  // nullptr: every Key/In/Out entry of the file
    VectorCall encode;
    VectorCall decode;
};

// The IDEA file's published vector runs under the published key schedule,
// which the exports do not use: only the library schedule's section here.
const BlockExports kBlockExports[] = {
    {"des.vec", nullptr, CallBlock<EncodeDES>, CallBlock<DecodeDES>},
    {"aes.vec", nullptr, CallBlock<EncodeAes>, CallBlock<DecodeAes>},
    {"idea.vec", "IDEA library schedule", CallBlock<EncodeIdea>, CallBlock<DecodeIdea>},
};

TEST(ExportKnownAnswers, BlockCiphers) {
    for (const BlockExports& e : kBlockExports) {
        SCOPED_TRACE(e.file);
        const std::vector<KnownAnswer> entries =
            e.section == nullptr ? BlockKnownAnswers(e.file) : KnownAnswersIn(e.file, e.section);
        ExpectBlockKnownAnswers(entries, e.encode, e.decode);
    }
}

TEST(ExportKnownAnswers, Rc4) {
    ExpectStreamKnownAnswers(ReadKnownAnswers("rc4.vec"), CallRc4<MakeRC4Key, CodeRC4>);
}

}  // namespace
}  // namespace kalvex::test
