// SPDX-License-Identifier: MIT
// Fuzz target for the DES exports: each input is one call of EncodeDES,
// DecodeDES, EncodeArrayDES or DecodeArrayDES, checked against the model,
// then the same block or data and key run through every DES backend this CPU
// can execute (long arrays reach the bit-sliced paths of 128 and 256 blocks).
//
// A key inside Data is outside the array drivers' contract, so that layout is
// only used for the one-block exports.
#include "des/des_backends.hpp"
#include "export_cases.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace {

using namespace kalvex::fuzz;

constexpr std::size_t kBlock = 8;
constexpr std::size_t kKey = 8;
constexpr std::int32_t kMaxLen = 8 * 320;  // reaches past one 256-block batch

void CheckBackends(const CodedCase& coded, bool encrypt, bool array) {
    const kalvex::des::Key key(coded.key.data(), kKey);
    if (!array) {
        for (const auto& backend : kalvex::des::kBlockBackendList) {
            if (!backend.supported()) continue;
            std::vector<std::uint8_t> data = coded.input;
            (encrypt ? backend.encrypt : backend.decrypt)(kalvex::des::Block(data.data(), kBlock),
                                                          key);
            ExpectEqual(data, coded.expected, backend.name, "DES backend differs from the model");
        }
        return;
    }
    for (const auto& backend : kalvex::des::kArrayBackendList) {
        if (!backend.supported()) continue;
        std::vector<std::uint8_t> data = coded.input;
        if (!data.empty()) {
            (encrypt ? backend.encrypt : backend.decrypt)(data.data(), data.size() / kBlock, key);
        }
        ExpectEqual(data, coded.expected, backend.name, "DES backend differs from the model");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    switch (in.Byte() % 4) {
        case 0:
            CheckBackends(
                FuzzBlockExport(in, "EncodeDES", EncodeDES, kalvex::model::EncodeDES, kBlock, kKey),
                true, false);
            break;
        case 1:
            CheckBackends(
                FuzzBlockExport(in, "DecodeDES", DecodeDES, kalvex::model::DecodeDES, kBlock, kKey),
                false, false);
            break;
        case 2:
            CheckBackends(FuzzArrayExport(in, "EncodeArrayDES", EncodeArrayDES,
                                          kalvex::model::EncodeArrayDES, kKey, false, kMaxLen),
                          true, true);
            break;
        default:
            CheckBackends(FuzzArrayExport(in, "DecodeArrayDES", DecodeArrayDES,
                                          kalvex::model::DecodeArrayDES, kKey, false, kMaxLen),
                          false, true);
            break;
    }
    return 0;
}
