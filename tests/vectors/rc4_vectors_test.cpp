// RC4: the RFC 6229 keystreams, each drawn by one MakeRC4Key and one CodeRC4
// call over zero bytes (coding is an XOR, so zeros come out as the keystream).
#include "rc4_vectors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hex.hpp"
#include "kalvex.h"

namespace kalvex::test {
namespace {

std::vector<std::uint8_t> Keystream(const std::vector<std::uint8_t>& key, std::size_t length) {
    std::array<std::uint8_t, 256> state;
    const auto key_len = static_cast<std::int32_t>(key.size());
    MakeRC4Key(state.data(), 255, key.data(), key_len - 1, key_len);
    std::vector<std::uint8_t> data(length, 0);
    const auto len = static_cast<std::int32_t>(length);
    CodeRC4(data.data(), len - 1, len, state.data(), 255);
    return data;
}

TEST(Rc4KnownAnswers, Rfc6229KeystreamsFromOneCall) {
    const std::size_t length = kRc4Offsets.back() + 16;
    for (const Rc4KeystreamVector& vector : kRc4Keystreams) {
        const std::vector<std::uint8_t> key = FromHex(vector.key);
        SCOPED_TRACE(std::to_string(8 * key.size()) + "-bit key " + std::string(vector.key));
        const std::vector<std::uint8_t> stream = Keystream(key, length);
        for (std::size_t n = 0; n < kRc4Offsets.size(); ++n) {
            EXPECT_EQ(ToHex(std::span(stream).subspan(kRc4Offsets[n], 16)), vector.keystream[n])
                << "offset " << kRc4Offsets[n];
        }
    }
}

// The same vectors as a cipher: plaintext bytes 0x00..0xff repeated, coded
// in one call, are the plaintext XOR the published keystream; one more call
// from a fresh state restores them.
TEST(Rc4KnownAnswers, Rfc6229AsEncryptionAndDecryption) {
    for (const Rc4KeystreamVector& vector : kRc4Keystreams) {
        SCOPED_TRACE(std::string(vector.key));
        const std::vector<std::uint8_t> key = FromHex(vector.key);
        const auto key_len = static_cast<std::int32_t>(key.size());
        const std::int32_t len = 4112;
        std::vector<std::uint8_t> plain(len);
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
        std::vector<std::uint8_t> data = plain;
        std::array<std::uint8_t, 256> state;
        MakeRC4Key(state.data(), 255, key.data(), key_len - 1, key_len);
        CodeRC4(data.data(), len - 1, len, state.data(), 255);
        for (std::size_t n = 0; n < kRc4Offsets.size(); ++n) {
            const std::vector<std::uint8_t> keystream = FromHex(vector.keystream[n]);
            for (std::size_t i = 0; i < 16; ++i) {
                const std::size_t at = kRc4Offsets[n] + i;
                ASSERT_EQ(data[at], plain[at] ^ keystream[i]) << "byte " << at;
            }
        }
        MakeRC4Key(state.data(), 255, key.data(), key_len - 1, key_len);
        CodeRC4(data.data(), len - 1, len, state.data(), 255);
        EXPECT_EQ(data, plain);
    }
}

}  // namespace
}  // namespace kalvex::test
