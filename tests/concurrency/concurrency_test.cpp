// SPDX-License-Identifier: MIT
// All fourteen exports from many threads at once. The threads share the keys
// and the IdeaBlock subkey tables (only read) and each writes only its own
// blocks, data and states; every result must equal the one computed
// sequentially beforehand. Built with ThreadSanitizer as well, where any
// shared write inside the library (a cache, a static scratch buffer) shows up
// as a race.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "kalvex.h"
#include "support/random.hpp"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// Read-only inputs shared by every thread.
struct SharedInputs {
    std::array<std::uint8_t, 24> key{};  // long enough for every cipher
    std::array<std::uint16_t, 52> encrypt_table{}, decrypt_table{};
};

// Everything one pass over the fourteen exports writes.
struct Outputs {
    std::array<std::uint8_t, 8> des{}, des_back{}, idea{}, idea_back{}, idea_table{};
    std::array<std::uint8_t, 16> aes{}, aes_back{};
    std::array<std::uint8_t, 44> des_array{}, idea_array{};
    std::array<std::uint16_t, 52> made_table{};
    std::array<std::uint8_t, 256> rc4_state{};
    std::array<std::uint8_t, 100> rc4_data{};

    bool operator==(const Outputs&) const = default;
};

// One pass; `seed` varies the data so threads do not all code the same bytes.
Outputs RunAll(const SharedInputs& in, int seed) {
    Outputs out;
    kalvex::test::Random rng(static_cast<std::uint64_t>(seed));
    auto fill = [&rng](auto& buffer) { rng.Fill(buffer.data(), buffer.size()); };
    const std::uint8_t* key = in.key.data();
    fill(out.des);
    EncodeDES(out.des.data(), 7, key, 23);
    out.des_back = out.des;
    DecodeDES(out.des_back.data(), 7, key, 7);
    fill(out.des_array);
    EncodeArrayDES(out.des_array.data(), 43, key, 23, 44);
    DecodeArrayDES(out.des_array.data(), 43, key, 23, 20);

    fill(out.idea);
    EncodeIdea(out.idea.data(), 7, key, 23);
    out.idea_back = out.idea;
    DecodeIdea(out.idea_back.data(), 7, key, 15);
    fill(out.idea_table);
    IdeaBlock(out.idea_table.data(), 7, in.encrypt_table.data(), 51);
    IdeaBlock(out.idea_table.data(), 7, in.decrypt_table.data(), 51);
    IdeaBlock(out.idea_table.data(), 7, in.encrypt_table.data(), 51);
    MakeIdeaKey(key, 15, out.made_table.data(), 51, static_cast<std::uint32_t>(seed & 1));
    fill(out.idea_array);
    EncodeArrayIdea(out.idea_array.data(), 43, key, 23, 44);
    DecodeArrayIdea(out.idea_array.data(), 43, key, 23, 24);

    MakeRC4Key(out.rc4_state.data(), 255, key, 23, 5 + seed % 19);
    fill(out.rc4_data);
    CodeRC4(out.rc4_data.data(), 99, 100, out.rc4_state.data(), 255);
    CodeRC4(out.rc4_data.data(), 99, 37, out.rc4_state.data(), 255);

    fill(out.aes);
    EncodeAes(out.aes.data(), 15, key, 23);
    out.aes_back = out.aes;
    DecodeAes(out.aes_back.data(), 15, key, 15);
    return out;
}

TEST(Concurrency, AllExportsFromManyThreadsGiveTheSequentialResults) {
    SharedInputs in;
    kalvex::test::Random(0xC3).Fill(in.key.data(), in.key.size());
    MakeIdeaKey(in.key.data(), 15, in.encrypt_table.data(), 51, 1);
    MakeIdeaKey(in.key.data(), 15, in.decrypt_table.data(), 51, 0);
    const SharedInputs before = in;

    std::vector<Outputs> expected;
    for (int seed = 0; seed < kThreads * kRounds; ++seed) expected.push_back(RunAll(in, seed));

    std::vector<Outputs> actual(expected.size());
    std::vector<std::thread> threads;
    std::latch start(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Thread t runs seeds t, t + kThreads, ... so all threads are busy with
            // different exports at any moment.
            for (int r = 0; r < kRounds; ++r) {
                const int seed = r * kThreads + t;
                actual[static_cast<std::size_t>(seed)] = RunAll(in, seed);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t seed = 0; seed < expected.size(); ++seed) {
        EXPECT_TRUE(actual[seed] == expected[seed]) << "seed " << seed;
    }
    EXPECT_EQ(in.key, before.key);
    EXPECT_EQ(in.encrypt_table, before.encrypt_table);
    EXPECT_EQ(in.decrypt_table, before.decrypt_table);
}

}  // namespace
