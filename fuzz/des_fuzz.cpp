// Fuzz target for the DES exports: each input is one call of EncodeDES,
// DecodeDES, EncodeArrayDES or DecodeArrayDES, checked against the model.
//
// A key inside Data is outside the array drivers' contract, so that layout is
// only used for the one-block exports.
#include "export_cases.hpp"
#include "kalvex.h"
#include "model.hpp"

namespace {

using namespace kalvex::fuzz;

constexpr std::size_t kBlock = 8;
constexpr std::size_t kKey = 8;
constexpr std::int32_t kMaxLen = 160;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    switch (in.Byte() % 4) {
        case 0:
            FuzzBlockExport(in, "EncodeDES", EncodeDES, kalvex::model::EncodeDES, kBlock, kKey);
            break;
        case 1:
            FuzzBlockExport(in, "DecodeDES", DecodeDES, kalvex::model::DecodeDES, kBlock, kKey);
            break;
        case 2:
            FuzzArrayExport(in, "EncodeArrayDES", EncodeArrayDES, kalvex::model::EncodeArrayDES,
                            kKey, false, kMaxLen);
            break;
        default:
            FuzzArrayExport(in, "DecodeArrayDES", DecodeArrayDES, kalvex::model::DecodeArrayDES,
                            kKey, false, kMaxLen);
            break;
    }
    return 0;
}
