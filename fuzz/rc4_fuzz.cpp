// SPDX-License-Identifier: MIT
// Fuzz target for the RC4 exports: each input is a MakeRC4Key call followed
// by a few CodeRC4 calls on the same State (or CodeRC4 on arbitrary State
// bytes), every step checked against the model, then the same steps run
// through every RC4 backend.
//
// MakeRC4Key also runs with its Key inside the State it is about to write, as
// the block ciphers' exports run with it inside their block.
// Data sharing memory with State is outside CodeRC4's contract and not tried.
#include <array>

#include "export_cases.hpp"
#include "kalvex.h"
#include "model.hpp"
#include "rc4/rc4_backends.hpp"

namespace {

using namespace kalvex::fuzz;

constexpr std::size_t kState = 256;
constexpr std::int32_t kMaxLen = 4096;

// min(|key_len|, 256) without overflow.
std::size_t KeyBytes(std::int32_t key_len) {
    const std::int64_t magnitude = key_len < 0 ? -static_cast<std::int64_t>(key_len) : key_len;
    return magnitude < 256 ? static_cast<std::size_t>(magnitude) : 256;
}

// Everything one case did, for the replay through the backends.
struct Rc4Case {
    bool keyed = false;
    std::vector<std::uint8_t> key;  // the key bytes MakeRC4Key used
    std::vector<std::uint8_t> start_state;
    std::vector<std::vector<std::uint8_t>> inputs, outputs;
    std::vector<std::uint8_t> final_state;
};

void MakeKey(FuzzInput& in, std::vector<std::uint8_t>& state, Rc4Case& record) {
    const std::int32_t key_len = static_cast<std::int32_t>(in.Word());
    const std::size_t used = KeyBytes(key_len);
    const std::int32_t key_high = in.HighIndex(used == 0 ? 1 : used);
    const std::size_t key_bytes = Readable(key_high, used);
    const auto state_high = static_cast<std::int32_t>(in.Word());  // never looked at
    std::vector<std::uint8_t> expected(kState);
    std::vector<std::uint8_t> key_used;
    detail::RunWithKey(in, "MakeRC4Key", state, key_bytes, true, key_used,
                       [&](const std::uint8_t* key) {
                           // The model gets its own copy of the key bytes as they stood on entry.
                           std::vector<std::uint8_t> key_copy(key, key + key_bytes);
                           kalvex::model::MakeRC4Key(expected.data(), state_high, key_copy.data(),
                                                     key_high, key_len);
                           MakeRC4Key(state.data(), state_high, key, key_high, key_len);
                       });
    ExpectEqual(state, expected, "MakeRC4Key", "differs from the model");
    record.keyed = true;
    record.key = detail::Padded(key_used, used);
}

void Code(FuzzInput& in, std::vector<std::uint8_t>& state, Rc4Case& record) {
    const std::int32_t len = in.Count(kMaxLen);
    const auto data_high = static_cast<std::int32_t>(in.Word());   // never looked at
    const auto state_high = static_cast<std::int32_t>(in.Word());  // never looked at
    std::vector<std::uint8_t> data(len > 0 ? static_cast<std::size_t>(len) : 0);
    in.Fill(data);
    std::vector<std::uint8_t> expected = data;
    std::vector<std::uint8_t> expected_state = state;
    record.inputs.push_back(data);
    kalvex::model::CodeRC4(expected.data(), data_high, len, expected_state.data(), state_high);
    CodeRC4(data.data(), data_high, len, state.data(), state_high);
    ExpectEqual(data, expected, "CodeRC4", "differs from the model (Data)");
    ExpectEqual(state, expected_state, "CodeRC4", "differs from the model (State)");
    record.outputs.push_back(data);
}

void CheckBackends(const Rc4Case& record) {
    for (const auto& backend : kalvex::rc4::kBackendList) {
        if (!backend.supported()) continue;
        std::array<std::uint8_t, kState> state;
        std::copy(record.start_state.begin(), record.start_state.end(), state.begin());
        if (record.keyed) backend.make_key(state, record.key);
        for (std::size_t n = 0; n < record.inputs.size(); ++n) {
            std::vector<std::uint8_t> data = record.inputs[n];
            kalvex::rc4::Position position;
            backend.code(data, state, position);
            ExpectEqual(data, record.outputs[n], backend.name, "RC4 backend differs (Data)");
        }
        ExpectEqual(state.data(), record.final_state.data(), kState, backend.name,
                    "RC4 backend differs (State)");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzInput in(bytes, size);
    std::vector<std::uint8_t> state(kState);
    in.Fill(state);
    Rc4Case record;
    record.start_state = state;
    const std::uint8_t plan = in.Byte();
    if (plan & 1) MakeKey(in, state, record);
    for (unsigned calls = (plan >> 1) % 4; calls > 0; --calls) Code(in, state, record);
    record.final_state = state;
    CheckBackends(record);
    return 0;
}
