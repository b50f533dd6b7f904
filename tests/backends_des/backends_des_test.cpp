// Every DES backend this machine runs, against published vectors and against
// the portable reference over random keys, blocks and array lengths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "des/des_backend.hpp"

namespace {

using kalvex::des::DesBackend;
using kalvex::des::DesBackends;
using Bytes8 = std::array<std::uint8_t, 8>;

Bytes8 FromHex(const char* hex) {
    Bytes8 out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return out;
}

const DesBackend& Portable() { return DesBackends()[0]; }

class DesBackendTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        if (!backend().available()) GTEST_SKIP() << backend().name << " needs a CPU feature this machine lacks";
    }
    const DesBackend& backend() const { return DesBackends()[GetParam()]; }
};

struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS 81 / textbook vectors and a few of the SP 800-17 known-answer tests.
constexpr KnownAnswer kKnownAnswers[] = {
    {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},  // "Now is t"
    {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},  // variable plaintext
    {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},  // variable key
    {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    {"1046913489980131", "0000000000000000", "88d55e54f54c97b4"},  // permutation operation
    {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},  // substitution table
};

TEST_P(DesBackendTest, PublishedVectorsOneBlockAndAsArray) {
    for (const KnownAnswer& v : kKnownAnswers) {
        SCOPED_TRACE(v.key);
        const Bytes8 key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
        Bytes8 block = plain;
        backend().encrypt_block(block, key);
        EXPECT_EQ(block, cipher);
        backend().decrypt_block(block, key);
        EXPECT_EQ(block, plain);
        // The same block at every position of a 300-block array (crosses a
        // full bit-sliced group and leaves a tail).
        std::vector<std::uint8_t> data(8 * 300);
        for (std::size_t b = 0; b < 300; ++b) std::copy(plain.begin(), plain.end(), data.data() + 8 * b);
        backend().encrypt_blocks(data.data(), 300, key);
        for (std::size_t b = 0; b < 300; ++b) {
            ASSERT_TRUE(std::equal(cipher.begin(), cipher.end(), data.data() + 8 * b)) << "block " << b;
        }
        backend().decrypt_blocks(data.data(), 300, key);
        for (std::size_t b = 0; b < 300; ++b) {
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), data.data() + 8 * b)) << "block " << b;
        }
    }
}

TEST_P(DesBackendTest, SingleBlocksMatchPortableOnRandomInput) {
    std::mt19937_64 rng(0x4445535F424C4B31u);
    for (int i = 0; i < 5000; ++i) {
        Bytes8 key, block;
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : block) b = static_cast<std::uint8_t>(rng());
        Bytes8 ours = block, reference = block;
        backend().encrypt_block(ours, key);
        Portable().encrypt_block(reference, key);
        ASSERT_EQ(ours, reference) << "encrypt, case " << i;
        backend().decrypt_block(ours, key);
        Portable().decrypt_block(reference, key);
        ASSERT_EQ(ours, reference) << "decrypt, case " << i;
        ASSERT_EQ(ours, block);
    }
}

// Every block count from 0 to 300 (each bit-sliced tail size on both sides of
// the table/bit-sliced threshold, one full group and beyond), and 1000 for
// several full groups plus a tail; the bytes after the last block stay put.
TEST_P(DesBackendTest, ArraysMatchPortableForEveryBlockCount) {
    std::mt19937_64 rng(0x4445535F41525259u);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 300; ++n) counts.push_back(n);
    counts.push_back(1000);
    for (std::size_t blocks : counts) {
        Bytes8 key;
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> plain(8 * blocks + 8);
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        for (const bool encrypt : {true, false}) {
            std::vector<std::uint8_t> ours = plain, reference = plain;
            if (encrypt) {
                backend().encrypt_blocks(ours.data(), blocks, key);
                Portable().encrypt_blocks(reference.data(), blocks, key);
            } else {
                backend().decrypt_blocks(ours.data(), blocks, key);
                Portable().decrypt_blocks(reference.data(), blocks, key);
            }
            ASSERT_EQ(ours, reference) << (encrypt ? "encrypt " : "decrypt ") << blocks << " blocks";
        }
    }
}

std::string BackendName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name = DesBackends()[info.param].name;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllBackends, DesBackendTest,
                         ::testing::Range<std::size_t>(0, DesBackends().size()), BackendName);

TEST(DesBackendChoice, ChosenIsAvailableAndListed) {
    const DesBackend& chosen = kalvex::des::ChosenDesBackend();
    EXPECT_TRUE(chosen.available());
    bool listed = false;
    for (const DesBackend& b : DesBackends()) listed = listed || &b == &chosen;
    EXPECT_TRUE(listed);
    EXPECT_STRNE(chosen.name, "portable");
}

}  // namespace
