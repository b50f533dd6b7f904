// SPDX-License-Identifier: MIT
// Fuzz target for the AES exports: each input is one call of EncodeAes or
// DecodeAes, checked against the model, then the same block and key run
// through every AES backend this CPU can execute.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    if (in.Byte() % 2 == 0) {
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
