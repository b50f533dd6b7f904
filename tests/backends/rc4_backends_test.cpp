// SPDX-License-Identifier: MIT
// Every RC4 backend of the list, against the known answers of rc4.vec and
// against tests/model over random keys, lengths and successive calls.
#include "rc4/rc4_backends.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "each_backend.hpp"
#include "model/model.hpp"
#include "support/known_answers.hpp"
#include "support/random.hpp"

namespace kalvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = std::array<std::uint8_t, 256>;

// One coding call as the export makes it: the indices start at zero.
void CodeFromStart(const rc4::Backend& backend, std::span<std::uint8_t> data, State& state) {
    rc4::Position position;
    backend.code(data, state, position);
}

void ModelKey(State& state, const Bytes& key) {
    const auto len = static_cast<std::int32_t>(key.size());
    model::MakeRC4Key(state.data(), 255, key.data(), len - 1, len);
}

void ModelCode(std::span<std::uint8_t> data, State& state) {
    const auto len = static_cast<std::int32_t>(data.size());
    model::CodeRC4(data.data(), len - 1, len, state.data(), 255);
}

using Rc4Backend = EachBackend<rc4::Backend>;

TEST_P(Rc4Backend, KnownAnswers) {
    ExpectStreamKnownAnswers(ReadKnownAnswers("rc4.vec"), [this](const Bytes& key, Bytes data) {
        State state;
        backend().make_key(state, key);
        CodeFromStart(backend(), data, state);
        return data;
    });
}

// Random keys of 0..256 bytes; for each, several successive calls on one
// state (the indices restart every call, the permutation carries over) with
// lengths 0..600 and data compared byte for byte with the model.
TEST_P(Rc4Backend, MatchesModelOnRandomInputs) {
    Random rng(0x52433421ull);
    for (int n = 0; n < 3000; ++n) {
        const Bytes key = rng.Bytes(n < 257 ? static_cast<std::size_t>(n) : rng.Size(0, 256));
        State expected_state;
        // Stale content must not matter.
        auto actual_state = rng.Filled<State>();
        ModelKey(expected_state, key);
        backend().make_key(actual_state, key);
        ASSERT_EQ(actual_state, expected_state) << "key setup, case " << n;
        for (int call = 0; call < 4; ++call) {
            // Every length 0..600 comes up in the first call of the first cases.
            const std::size_t len =
                call == 0 && n <= 600 ? static_cast<std::size_t>(n) : rng.Size(0, 600);
            Bytes expected = rng.Bytes(len), actual = expected;
            ModelCode(expected, expected_state);
            CodeFromStart(backend(), actual, actual_state);
            ASSERT_EQ(actual, expected)
                << "case " << n << ", call " << call << ", " << len << " bytes";
            ASSERT_EQ(actual_state, expected_state) << "case " << n << ", call " << call;
        }
    }
}

// The export hands a long enough key array to the backend in place, so a key
// that lies inside the state must be read whole before the state is written.
TEST_P(Rc4Backend, KeyInsideTheState) {
    Random rng(0x4b4559ull);
    for (std::size_t offset : {0u, 7u, 128u, 240u}) {
        auto shared = rng.Filled<State>();
        const Bytes key(shared.begin() + static_cast<long>(offset),
                        shared.begin() + static_cast<long>(offset) + 16);
        State expected;
        backend().make_key(expected, key);
        backend().make_key(shared, std::span<const std::uint8_t>(shared.data() + offset, 16));
        EXPECT_EQ(shared, expected) << "key at offset " << offset;
    }
}

// Data inside the state reaches the backend too and must give the
// byte-at-a-time result of the model.
TEST_P(Rc4Backend, DataInsideTheState) {
    const Bytes key = {1, 2, 3, 4, 5};
    for (std::size_t offset : {0u, 3u, 100u, 250u}) {
        State expected, actual;
        ModelKey(expected, key);
        backend().make_key(actual, key);
        const std::size_t len = 256 - offset;
        ModelCode(std::span<std::uint8_t>(expected.data() + offset, len), expected);
        CodeFromStart(backend(), std::span<std::uint8_t>(actual.data() + offset, len), actual);
        EXPECT_EQ(actual, expected) << "offset " << offset;
    }
}

// A stream continued across calls: the indices handed back by one call and
// passed to the next. Pieces of random sizes (both sides of the word path's
// minimum, starting anywhere in a pass) give the bytes and the permutation of
// one call over the whole.
TEST_P(Rc4Backend, CarriedIndicesContinueTheStream) {
    Random rng(0x434f4e54ull);
    for (int n = 0; n < 300; ++n) {
        const Bytes key = rng.Bytes(1 + static_cast<std::size_t>(n % 32));
        State expected_state, actual_state;
        ModelKey(expected_state, key);
        backend().make_key(actual_state, key);
        Bytes expected = rng.Bytes(2000), actual = expected;
        ModelCode(expected, expected_state);
        rc4::Position position;
        for (std::size_t at = 0; at < actual.size();) {
            const std::size_t len = std::min(rng.Size(0, 300), actual.size() - at);
            backend().code(std::span<std::uint8_t>(actual.data() + at, len), actual_state,
                           position);
            at += len;
        }
        ASSERT_EQ(actual, expected) << "case " << n;
        ASSERT_EQ(actual_state, expected_state) << "case " << n;
    }
}

KALVEX_EACH_BACKEND(Rc4Backend, rc4::kBackendList);

}  // namespace
}  // namespace kalvex::test
