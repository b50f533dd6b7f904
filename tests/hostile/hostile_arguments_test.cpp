// SPDX-License-Identifier: MIT
// Hostile arguments at the C interface, on buffers that touch inaccessible
// pages.
//
// Every buffer holds exactly the bytes the call may read or write and is
// placed twice: once starting right after a PROT_NONE page and once ending
// right before one, so a read or write before element 0 or past the last
// allowed byte faults. The rest of the accessible pages around the buffer
// must come out unchanged. Keys claim highest indices up to
// INT32_MAX (and negative ones) while holding only the bytes the cipher uses;
// counts go to INT32_MIN, -1, 0 and, where the buffer allows, INT32_MAX. Each
// result must equal the same call on ordinary memory with the key zero-padded
// to its full size, i.e. be deterministic and depend only on the bytes
// allowed to be read.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kalvex.h"
#include "support/guarded.hpp"
#include "support/random.hpp"

namespace {

using kalvex::test::Guarded;
using kalvex::test::Placement;
using kalvex::test::Random;

// One export reduced to: an in-place buffer of `target_bytes`, a value array
// (element size `key_element`, `key_used` elements read), its highest index.
struct HostileCall {
    std::string name;
    std::size_t target_bytes;
    std::size_t key_element;
    std::size_t key_used;
    std::function<void(std::uint8_t* target, const std::uint8_t* key, std::int32_t key_high)> call;
};

template <void (*F)(uint8_t*, int32_t, const uint8_t*, int32_t)>
HostileCall BlockCall(const char* name, std::size_t block, std::size_t key) {
    return {name, block, 1, key,
            [](std::uint8_t* t, const std::uint8_t* k, std::int32_t h) { F(t, INT32_MIN, k, h); }};
}

template <void (*F)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t)>
HostileCall ArrayCall(const char* name, std::size_t key, std::int32_t len) {
    const std::size_t bytes = len >= 8 ? 8 * static_cast<std::size_t>(len / 8) : 0;
    return {name + std::string(" Len ") + std::to_string(len), bytes, 1, key,
            [len](std::uint8_t* t, const std::uint8_t* k, std::int32_t h) { F(t, -1, k, h, len); }};
}

HostileCall MakeRC4KeyCall(std::int32_t key_len) {
    const std::int64_t magnitude = key_len < 0 ? -static_cast<std::int64_t>(key_len) : key_len;
    const std::size_t used = magnitude < 256 ? static_cast<std::size_t>(magnitude) : 256;
    return {"MakeRC4Key KeyLen " + std::to_string(key_len), 256, 1, used,
            [key_len](std::uint8_t* t, const std::uint8_t* k, std::int32_t h) {
                MakeRC4Key(t, INT32_MAX, k, h, key_len);
            }};
}

std::vector<HostileCall> AllCalls() {
    std::vector<HostileCall> calls = {
        BlockCall<EncodeDES>("EncodeDES", 8, 8),
        BlockCall<DecodeDES>("DecodeDES", 8, 8),
        BlockCall<EncodeIdea>("EncodeIdea", 8, 16),
        BlockCall<DecodeIdea>("DecodeIdea", 8, 16),
        BlockCall<EncodeAes>("EncodeAes", 16, 16),
        BlockCall<DecodeAes>("DecodeAes", 16, 16),
        {"IdeaBlock", 8, 2, 52,
         [](std::uint8_t* t, const std::uint8_t* k, std::int32_t h) {
             IdeaBlock(t, -1, reinterpret_cast<const std::uint16_t*>(k), h);
         }},
    };
    for (std::uint32_t encrypt : {0x01u, 0xFFFFFF00u}) {
        calls.push_back({"MakeIdeaKey Encrypt " + std::to_string(encrypt), 104, 1, 16,
                         [encrypt](std::uint8_t* t, const std::uint8_t* k, std::int32_t h) {
                             MakeIdeaKey(k, h, reinterpret_cast<std::uint16_t*>(t), INT32_MIN,
                                         encrypt);
                         }});
    }
    for (std::int32_t len : {INT32_MIN, -1, 0, 1, 7, 8, 15, 20, 64}) {
        calls.push_back(ArrayCall<EncodeArrayDES>("EncodeArrayDES", 8, len));
        calls.push_back(ArrayCall<DecodeArrayDES>("DecodeArrayDES", 8, len));
        calls.push_back(ArrayCall<EncodeArrayIdea>("EncodeArrayIdea", 16, len));
        calls.push_back(ArrayCall<DecodeArrayIdea>("DecodeArrayIdea", 16, len));
    }
    for (std::int32_t key_len : {INT32_MIN, -256, -5, -1, 0, 1, 5, 255, 256, 257, INT32_MAX}) {
        calls.push_back(MakeRC4KeyCall(key_len));
    }
    return calls;
}

// Highest indices for a value array of which `used` elements are read.
std::vector<std::int32_t> KeyHighs(std::size_t used) {
    const auto exact = static_cast<std::int32_t>(used) - 1;
    std::vector<std::int32_t> highs = {INT32_MIN,     -2,       -1, exact, exact + 1, exact + 1000,
                                       INT32_MAX - 1, INT32_MAX};
    if (used > 1) highs.push_back(exact / 2);
    return highs;
}

std::size_t Readable(std::int32_t high, std::size_t used) {
    if (high < 0) return 0;
    const std::size_t available = static_cast<std::size_t>(high) + 1;
    return available < used ? available : used;
}

TEST(HostileArguments, ValueArraysAreReadOnlyAsFarAsUsedAndNothingOutsideIsTouched) {
    Random fill(0x9a6e0001);
    for (const HostileCall& c : AllCalls()) {
        for (std::int32_t high : KeyHighs(c.key_used)) {
            const std::size_t key_bytes = Readable(high, c.key_used) * c.key_element;
            const std::vector<std::uint8_t> key = Random(0x3C).Bytes(key_bytes);
            const std::vector<std::uint8_t> target = Random(0x81).Bytes(c.target_bytes);

            // Reference: ordinary memory, the key zero-padded to its full size.
            std::vector<std::uint8_t> padded = key;
            padded.resize(c.key_used * c.key_element + 2, 0);
            std::vector<std::uint8_t> expected = target;
            expected.resize(c.target_bytes + 1);
            c.call(expected.data(), padded.data(), static_cast<std::int32_t>(c.key_used) - 1);
            expected.resize(c.target_bytes);

            for (Placement placement : {Placement::kAfterGuard, Placement::kBeforeGuard}) {
                SCOPED_TRACE(
                    c.name + ", key highest index " + std::to_string(high) +
                    (placement == Placement::kAfterGuard ? ", after guard" : ", before guard"));
                Guarded<std::uint8_t> guarded_key(key, fill, placement);
                Guarded<std::uint8_t> guarded_target(target, fill, placement);
                c.call(guarded_target.data(), guarded_key.data(), high);
                EXPECT_TRUE(guarded_target.Holds(expected));
                EXPECT_TRUE(guarded_key.Holds(key));
            }
        }
    }
}

// CodeRC4 has no value array: Data holds exactly Len bytes (none for Len <= 0).
TEST(HostileArguments, CodeRC4TouchesExactlyLenBytesAndTheState) {
    Random fill(0x9a6e0002);
    std::vector<std::uint8_t> state(256);
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    MakeRC4Key(state.data(), 255, key, 4, 5);
    for (std::int32_t len : {INT32_MIN, -1, 0, 1, 255, 256, 4097}) {
        const std::size_t bytes = len > 0 ? static_cast<std::size_t>(len) : 0;
        const std::vector<std::uint8_t> data = Random(0x11).Bytes(bytes);
        std::vector<std::uint8_t> expected_data = data, expected_state = state;
        expected_data.resize(bytes + 1);
        CodeRC4(expected_data.data(), static_cast<std::int32_t>(bytes) - 1, len,
                expected_state.data(), 255);
        expected_data.resize(bytes);
        for (Placement placement : {Placement::kAfterGuard, Placement::kBeforeGuard}) {
            SCOPED_TRACE("Len " + std::to_string(len));
            Guarded<std::uint8_t> guarded_data(data, fill, placement);
            Guarded<std::uint8_t> guarded_state(state, fill, placement);
            CodeRC4(guarded_data.data(), INT32_MAX, len, guarded_state.data(), INT32_MIN);
            EXPECT_TRUE(guarded_data.Holds(expected_data));
            EXPECT_TRUE(guarded_state.Holds(expected_state));
        }
    }
}

}  // namespace
