// SPDX-License-Identifier: MIT
// The C++ API in a few lines: ECB over a buffer, RC4 call by call and as one
// stream, an IDEA table kept for many blocks, and a size error.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kalvex.hpp"

int main() {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes des_key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const char text[] = "Now is the time for ";  // 20 bytes: two blocks and a tail
    Bytes record(text, text + 20);

    kalvex::EncodeDesEcb(record, des_key);  // bytes 16..19 stay as they are
    kalvex::DecodeDesEcb(record, des_key);
    std::printf("DES round trip: %.20s\n", reinterpret_cast<const char*>(record.data()));

    // RC4 as the original codes it: every call restarts the stream indices,
    // so data coded in pieces of 7 and 13 bytes is decoded in the same pieces.
    const Bytes rc4_key = {1, 2, 3, 4, 5};
    Bytes data(text, text + 20);
    kalvex::Rc4State encoder(rc4_key);
    encoder.Code(std::span(data).first(7));
    encoder.Code(std::span(data).subspan(7));
    kalvex::Rc4State decoder(rc4_key);
    decoder.Code(std::span(data).first(7));
    decoder.Code(std::span(data).subspan(7));
    const bool rc4_ok = std::memcmp(data.data(), text, 20) == 0;

    // The standard RC4 stream: the same bytes however the data is cut.
    Bytes stream_data(20, 0), one_call(20, 0);
    kalvex::Rc4Stream stream(rc4_key);
    stream.Code(std::span(stream_data).first(3));
    stream.Code(std::span(stream_data).subspan(3));
    kalvex::Rc4State(rc4_key).Code(one_call);
    const bool stream_ok = stream_data == one_call;
    std::printf("RC4 pieces: %s, continued stream: %s\n", rc4_ok ? "ok" : "FAILED",
                stream_ok ? "ok" : "FAILED");

    // An IDEA table built once (it wipes itself when it goes away).
    const Bytes idea_key(16, 0x42);
    const auto encrypt = kalvex::IdeaSubKeys::Encryption(idea_key);
    const auto decrypt = kalvex::IdeaSubKeys::Decryption(idea_key);
    Bytes block = {'b', 'l', 'o', 'c', 'k', ' ', '#', '1'};
    encrypt.Apply(block);
    decrypt.Apply(block);
    std::printf("IDEA round trip: %.8s\n", reinterpret_cast<const char*>(block.data()));

    // Wrong sizes are refused before anything is coded.
    try {
        kalvex::EncodeDES(block, Bytes{1, 2, 3, 4, 5});
    } catch (const std::invalid_argument& e) {
        std::printf("refused: %s\n", e.what());
    }
    return rc4_ok && stream_ok && std::memcmp(record.data(), text, 20) == 0 ? 0 : 1;
}
