// SPDX-License-Identifier: MIT
// RC4: the known answers of tests/vectors/rc4.vec (RFC 6229 keystreams and
// the classic examples), each coded by one MakeRC4Key and one CodeRC4 call.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kalvex.h"
#include "support/hex.hpp"
#include "support/known_answers.hpp"
#include "support/open_array_calls.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto Code = CallRc4<MakeRC4Key, CodeRC4>;

// The RFC 6229 keystreams as a cipher: plaintext bytes 0x00..0xff repeated,
// coded in one 4112-byte call, are the plaintext XOR the published keystream
// at every listed offset; one more call from a fresh state restores them.
TEST(Rc4KnownAnswers, Rfc6229AsEncryptionAndDecryption) {
    std::map<std::string, std::vector<KnownAnswer>> by_key;
    for (KnownAnswer& entry : KnownAnswersIn("rc4.vec", "RC4 RFC 6229")) {
        by_key[entry.Text("Key")].push_back(std::move(entry));
    }
    Bytes plain(4112);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
    for (const auto& [key_hex, entries] : by_key) {
        SCOPED_TRACE(key_hex);
        const Bytes key = FromHex(key_hex);
        const Bytes cipher = Code(key, plain);
        for (const KnownAnswer& entry : entries) {
            const Bytes keystream = entry.Bytes("Out");
            for (std::size_t i = 0; i < keystream.size(); ++i) {
                const std::size_t at = entry.Number("Offset") + i;
                ASSERT_EQ(cipher[at], plain[at] ^ keystream[i]) << entry.where() << " byte " << at;
            }
        }
        EXPECT_EQ(Code(key, cipher), plain);
    }
}

}  // namespace
}  // namespace kalvex::test
