// SPDX-License-Identifier: MIT
// Fuzz target for AES: each input is one call of EncodeAes or DecodeAes,
// checked against the model, then the same block and key run through every
// AES backend this CPU can execute; or one array of whole blocks under one
// key through every array backend this CPU can execute (the list the bulk
// calls choose from; there is no array export), against the model block by
// block. The array counts reach past two groups of the widest backend's
// blocks in flight, with every tail.
#include "aes/aes_backends.hpp"
#include "export_cases.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace {

using namespace kalvex::fuzz;

constexpr std::size_t kBlock = 16;
constexpr std::size_t kKey = 16;

void CheckBackends(const CodedCase& coded, bool encrypt) {
    for (const auto& backend : kalvex::aes::kBackendList) {
        if (!backend.supported()) continue;
        std::vector<std::uint8_t> block = coded.input;
        const std::span<std::uint8_t, kBlock> block_span(block.data(), kBlock);
        const std::span<const std::uint8_t, kKey> key_span(coded.key.data(), kKey);
        (encrypt ? backend.encrypt : backend.decrypt)(block_span, key_span);
        ExpectEqual(block, coded.expected, backend.name, "AES backend differs from the model");
    }
}

// Mostly up to 40 blocks, now and then up to 300.
std::size_t BlockCount(FuzzInput& in) {
    const std::uint32_t word = in.Word();
    return (word >> 24) < 32 ? word % 301 : word % 41;
}

void CheckArrayBackends(FuzzInput& in, bool encrypt) {
    std::vector<std::uint8_t> key(kKey);
    in.Fill(key);
    // Exactly the bytes the call may touch.
    std::vector<std::uint8_t> data(kBlock * BlockCount(in));
    in.Fill(data);
    std::vector<std::uint8_t> expected = data;
    for (std::size_t at = 0; at < expected.size(); at += kBlock) {
        (encrypt ? kalvex::model::EncodeAes : kalvex::model::DecodeAes)(expected.data() + at, 15,
                                                                        key.data(), 15);
    }
    const std::span<const std::uint8_t, kKey> key_span(key.data(), kKey);
    for (const auto& backend : kalvex::aes::kArrayBackendList) {
        if (!backend.supported()) continue;
        std::vector<std::uint8_t> coded = data;
        if (!coded.empty()) {
            (encrypt ? backend.encrypt : backend.decrypt)(coded.data(), coded.size() / kBlock,
                                                          key_span);
        }
        ExpectEqual(coded, expected, backend.name, "AES array backend differs from the model");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    // 0 and 1: EncodeAes and DecodeAes; 2 and 3: an array, encrypted and
    // decrypted.
    const unsigned kind = in.Byte() % 4u;
    const bool encrypt = kind % 2 == 0;
    if (kind >= 2) {
        CheckArrayBackends(in, encrypt);
    } else if (encrypt) {
        CheckBackends(
            FuzzBlockExport(in, "EncodeAes", EncodeAes, kalvex::model::EncodeAes, kBlock, kKey),
            true);
    } else {
        CheckBackends(
            FuzzBlockExport(in, "DecodeAes", DecodeAes, kalvex::model::DecodeAes, kBlock, kKey),
            false);
    }
    return 0;
}
