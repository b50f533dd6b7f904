// SPDX-License-Identifier: MIT
#include "selftest.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "aes/aes_backends.hpp"
#include "des/des_backends.hpp"
#include "idea/idea_backends.hpp"
#include "kalvex.hpp"
#include "rc4/rc4_backends.hpp"
#include "rc4_stream.hpp"

namespace kalvex::tool {

namespace {

using Bytes = std::vector<std::uint8_t>;

class Checker {
  public:
    void Check(const char* name, std::span<const std::uint8_t> got, const Bytes& want) {
        const bool ok = std::equal(got.begin(), got.end(), want.begin(), want.end());
        std::printf("%-44s %s\n", name, ok ? "ok" : "FAILED");
        failures_ += ok ? 0 : 1;
    }
    bool passed() const { return failures_ == 0; }

  private:
    int failures_ = 0;
};

}  // namespace

namespace {

// The backend each family runs on this machine (after KALVEX_CLEAR_CPU). The
// library makes the same choice from the same feature word; these lists are
// its own, linked in from the static library.
void PrintBackends() {
    std::printf("backends: AES %s, DES %s (single blocks) and %s (arrays), IDEA %s, RC4 %s\n",
                kalvex::common::FirstSupported<aes::kBackendList>().name,
                kalvex::common::FirstSupported<des::kBlockBackendList>().name,
                kalvex::common::FirstSupported<des::kArrayBackendList>().name,
                kalvex::common::FirstSupported<idea::kBackendList>().name,
                kalvex::common::FirstSupported<rc4::kBackendList>().name);
}

}  // namespace

bool RunSelftest() {
    Checker c;
    PrintBackends();

    // DES: the classic worked example, key 0123456789abcdef, "Now is t".
    const Bytes des_key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const Bytes des_plain = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
    const Bytes des_cipher = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15};
    Bytes block = des_plain;
    EncodeDES(block, des_key);
    c.Check("EncodeDES", block, des_cipher);
    DecodeDES(block, des_key);
    c.Check("DecodeDES", block, des_plain);

    // ECB over two blocks and a 3-byte tail that must stay as it is.
    Bytes data = des_plain;
    data.insert(data.end(), des_plain.begin(), des_plain.end());
    data.insert(data.end(), {0xaa, 0xbb, 0xcc});
    Bytes want = des_cipher;
    want.insert(want.end(), des_cipher.begin(), des_cipher.end());
    want.insert(want.end(), {0xaa, 0xbb, 0xcc});
    EncodeArrayDES(data, des_key);
    c.Check("EncodeArrayDES (tail untouched)", data, want);
    DecodeDesEcb(data, des_key);
    c.Check("DecodeArrayDES", std::span(data).first(8), des_plain);

    // IDEA with this library's key schedule (not the published one).
    const Bytes idea_key = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    const Bytes idea_plain = {0, 0, 0, 1, 0, 2, 0, 3};
    const Bytes idea_cipher = {0x75, 0x54, 0xf7, 0x1d, 0x86, 0x0e, 0x85, 0x08};
    block = idea_plain;
    EncodeIdea(block, idea_key);
    c.Check("EncodeIdea", block, idea_cipher);
    DecodeIdea(block, idea_key);
    c.Check("DecodeIdea", block, idea_plain);
    block = idea_plain;
    IdeaSubKeys::Encryption(idea_key).Apply(block);
    c.Check("MakeIdeaKey (encrypt) + IdeaBlock", block, idea_cipher);
    IdeaSubKeys::Decryption(idea_key).Apply(block);
    c.Check("MakeIdeaKey (decrypt) + IdeaBlock", block, idea_plain);
    data = idea_plain;
    data.insert(data.end(), idea_plain.begin(), idea_plain.end());
    EncodeArrayIdea(data, idea_key);
    c.Check("EncodeArrayIdea", std::span(data).last(8), idea_cipher);
    DecodeArrayIdea(data, idea_key);
    c.Check("DecodeArrayIdea", std::span(data).last(8), idea_plain);

    // RC4: RFC 6229, key 0102030405, keystream bytes 0 to 15.
    const Bytes rc4_key = {1, 2, 3, 4, 5};
    const Bytes rc4_stream = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                              0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    data.assign(16, 0);
    Rc4State(rc4_key).Code(data);
    c.Check("MakeRC4Key + CodeRC4", data, rc4_stream);
    data.assign(16, 0);
    Rc4Stream stream(rc4_key);
    stream.Code(std::span(data).first(5));
    stream.Code(std::span(data).subspan(5));
    c.Check("RC4 stream continued across calls", data, rc4_stream);

    // AES-128: FIPS 197 Appendix C.1.
    const Bytes aes_key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Bytes aes_plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes aes_cipher = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                              0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    block = aes_plain;
    EncodeAes(block, aes_key);
    c.Check("EncodeAes", block, aes_cipher);
    DecodeAes(block, aes_key);
    c.Check("DecodeAes", block, aes_plain);

    std::printf("%s\n", c.passed() ? "selftest passed" : "selftest FAILED");
    return c.passed();
}

}  // namespace kalvex::tool
