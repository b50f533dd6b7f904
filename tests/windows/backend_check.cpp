// SPDX-License-Identifier: MIT
// kalvex_backend_check: every backend of every family that this CPU can run,
// called directly (not through the exports, which take only the chosen one),
// against the model of tests/model on random inputs and the edge cases that
// matter. The native test suite does this for the native build; this
// program does it for the Windows builds, run under Wine by
// scripts/test.d/30-windows.sh. It matters most for the 32-bit DLL, whose
// code paths differ from the native ones (32-bit words, the SSE2 builds of
// code whose baseline has none) and whose fallbacks the exports never reach
// on a CPU with the faster paths. Exit status 0 when everything agrees.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "aes/aes_backends.hpp"
#include "des/des_backends.hpp"
#include "idea/idea_backends.hpp"
#include "model/model.hpp"
#include "rc4/rc4_backends.hpp"

namespace {

int checks = 0;
int failures = 0;

void Expect(bool ok, const char* family, const char* backend, const char* what, int n) {
    ++checks;
    if (!ok) {
        ++failures;
        if (failures <= 20) std::printf("FAIL: %s %s: %s (case %d)\n", family, backend, what, n);
    }
}

std::uint64_t rng = 0x243F6A8885A308D3u;

std::uint64_t Next() {  // xorshift64*
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    return rng * 0x2545F4914F6CDD1Du;
}

void Fill(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(Next() >> 56);
}

std::int32_t High(std::size_t n) { return static_cast<std::int32_t>(n) - 1; }

// Block counts around the vector widths (2 and 4 lanes of 64 blocks, 16
// IDEA lanes, groups of 8 and 16 AES blocks) and the tail thresholds.
constexpr std::size_t kBlockCounts[] = {0,  1,  2,   3,   5,   15,  16,  17,  42,  63,
                                        64, 65, 127, 128, 129, 255, 256, 257, 300, 600};

// Each supported one-block backend of `backends` against the model's
// exports over `rounds` random blocks and keys (kSize bytes each), the
// directions alternating.
template <std::size_t kSize, typename Backends, typename ModelExport>
void CheckBlockBackends(Backends backends, const char* what, int rounds, ModelExport model_encrypt,
                        ModelExport model_decrypt) {
    for (const auto& b : backends) {
        if (!b.supported()) continue;
        for (int n = 0; n < rounds; ++n) {
            std::array<std::uint8_t, kSize> key, block, want;
            Fill(key.data(), kSize);
            Fill(block.data(), kSize);
            const bool encrypt = n % 2 == 0;
            want = block;
            (encrypt ? model_encrypt : model_decrypt)(want.data(), High(kSize), key.data(),
                                                      High(kSize));
            (encrypt ? b.encrypt : b.decrypt)(block, key);
            Expect(block == want, what, b.name, encrypt ? "encrypt" : "decrypt", n);
        }
    }
}

// Each supported array backend of `backends` (ECB over a block count, kKey
// bytes of key) at every count of kBlockCounts, both directions, against
// the model's one-block export on each block; the block after the last
// stays as it was.
template <std::size_t kBlock, std::size_t kKey, typename Backends, typename ModelExport>
void CheckArrayBackends(const Backends& backends, const char* what, ModelExport model_encrypt,
                        ModelExport model_decrypt) {
    for (const auto& b : backends) {
        if (!b.supported()) continue;
        int n = 0;
        for (const std::size_t count : kBlockCounts) {
            for (const bool encrypt : {true, false}) {
                std::array<std::uint8_t, kKey> key;
                Fill(key.data(), kKey);
                std::vector<std::uint8_t> data(kBlock * count + kBlock), want;
                Fill(data.data(), data.size());
                want = data;
                for (std::size_t i = 0; i < count; ++i) {
                    (encrypt ? model_encrypt : model_decrypt)(want.data() + kBlock * i,
                                                              High(kBlock), key.data(), High(kKey));
                }
                (encrypt ? b.encrypt : b.decrypt)(data.data(), count, key);
                Expect(data == want, what, b.name, encrypt ? "encrypt" : "decrypt", n++);
            }
        }
    }
}

// ---- DES and AES ------------------------------------------------------------

// Their lists of single-block and of array backends.
void CheckDesAndAes() {
    namespace des = kalvex::des;
    namespace aes = kalvex::aes;
    namespace model = kalvex::model;
    CheckBlockBackends<8>(des::kBlockBackendList, "DES block", 2000, model::EncodeDES,
                          model::DecodeDES);
    CheckArrayBackends<8, 8>(des::kArrayBackendList, "DES arrays", model::EncodeDES,
                             model::DecodeDES);
    CheckBlockBackends<16>(aes::kBackendList, "AES", 1000, model::EncodeAes, model::DecodeAes);
    CheckArrayBackends<16, 16>(aes::kArrayBackendList, "AES arrays", model::EncodeAes,
                               model::DecodeAes);
}

// ---- IDEA -------------------------------------------------------------------

// A table with the words that the multiplication treats apart (0, 1, 65535)
// in random places, the rest random.
kalvex::idea::SubkeyTable RandomTable() {
    kalvex::idea::SubkeyTable table;
    for (std::uint16_t& w : table) {
        const std::uint64_t r = Next();
        const std::uint16_t edge[3] = {0, 1, 0xFFFF};
        w = (r & 7) == 0 ? edge[(r >> 3) % 3] : static_cast<std::uint16_t>(r >> 40);
    }
    return table;
}

void CheckIdea() {
    namespace idea = kalvex::idea;
    for (const idea::Backend& b : idea::kBackendList) {
        if (!b.supported()) continue;
        for (int n = 0; n < 500; ++n) {
            std::array<std::uint8_t, 16> key;
            Fill(key.data(), 16);
            if (n < 16)
                key.fill(static_cast<std::uint8_t>(n % 2 ? 0xFF : 0));  // all-0 and all-1 keys
            for (const bool encrypt : {true, false}) {
                idea::SubkeyTable table{}, want{};
                kalvex::model::MakeIdeaKey(key.data(), 15, want.data(), 51, encrypt);
                b.make_table(key, table, encrypt);
                Expect(table == want, "IDEA", b.name,
                       encrypt ? "encryption table" : "decryption table", n);
            }
            idea::SubkeyTable encryption, decryption{}, want{};
            kalvex::model::MakeIdeaKey(key.data(), 15, encryption.data(), 51, 1);
            kalvex::model::MakeIdeaKey(key.data(), 15, want.data(), 51, 0);
            b.invert_table(encryption, decryption);
            Expect(decryption == want, "IDEA", b.name, "inverted table", n);

            const idea::SubkeyTable table = RandomTable();
            std::array<std::uint8_t, 8> block, expected;
            Fill(block.data(), 8);
            expected = block;
            kalvex::model::IdeaBlock(expected.data(), 7, table.data(), 51);
            b.block(block, table);
            Expect(block == expected, "IDEA", b.name, "block under a table", n);

            for (const bool encrypt : {true, false}) {
                Fill(block.data(), 8);
                expected = block;
                (encrypt ? kalvex::model::EncodeIdea : kalvex::model::DecodeIdea)(
                    expected.data(), 7, key.data(), 15);
                b.apply_key(block, key, encrypt);
                Expect(block == expected, "IDEA", b.name, encrypt ? "encode block" : "decode block",
                       n);
            }
        }
        int n = 0;
        for (const std::size_t count : kBlockCounts) {
            const idea::SubkeyTable table = RandomTable();
            std::vector<std::uint8_t> data(8 * count + 8), want;
            Fill(data.data(), data.size());
            want = data;
            for (std::size_t i = 0; i < count; ++i) {
                kalvex::model::IdeaBlock(want.data() + 8 * i, 7, table.data(), 51);
            }
            b.blocks(data.data(), count, table);
            Expect(data == want, "IDEA", b.name, "blocks", n++);
        }
    }
}

// ---- RC4 --------------------------------------------------------------------

void CheckRc4() {
    namespace rc4 = kalvex::rc4;
    constexpr std::size_t kKeyLengths[] = {0, 1, 2, 5, 15, 16, 17, 31, 100, 255, 256};
    constexpr std::size_t kDataLengths[] = {0, 1, 7, 31, 32, 95, 96, 97, 255, 256, 1000, 4099};
    for (const rc4::Backend& b : rc4::kBackendList) {
        if (!b.supported()) continue;
        int n = 0;
        for (const std::size_t key_length : kKeyLengths) {
            std::array<std::uint8_t, 256> key, state, want;
            Fill(key.data(), key.size());
            kalvex::model::MakeRC4Key(want.data(), 255, key.data(), 255,
                                      static_cast<std::int32_t>(key_length));
            b.make_key(state, std::span<const std::uint8_t>(key.data(), key_length));
            Expect(state == want, "RC4", b.name, "key setup", n++);
        }
        n = 0;
        for (const std::size_t length : kDataLengths) {
            std::array<std::uint8_t, 256> key, state, want_state;
            Fill(key.data(), 16);
            kalvex::model::MakeRC4Key(state.data(), 255, key.data(), 15, 16);
            want_state = state;
            std::vector<std::uint8_t> data(length + 1), want;
            Fill(data.data(), data.size());
            want = data;
            kalvex::model::CodeRC4(want.data(), High(want.size()),
                                   static_cast<std::int32_t>(length), want_state.data(), 255);
            rc4::Position position;
            b.code(std::span<std::uint8_t>(data.data(), length), state, position);
            Expect(data == want && state == want_state, "RC4", b.name, "keystream", n++);
        }
    }
}

template <typename List>
void PrintList(const char* family, const List& list) {
    std::printf("  %s:", family);
    for (const auto& b : list) std::printf(" %s%s", b.name, b.supported() ? "" : " (not run)");
    std::printf("\n");
}

}  // namespace

int main() {
    CheckDesAndAes();
    CheckIdea();
    CheckRc4();
    std::printf("Kalvex backends, %d-bit build:\n", static_cast<int>(8 * sizeof(void*)));
    PrintList("DES block", kalvex::des::kBlockBackendList);
    PrintList("DES arrays", kalvex::des::kArrayBackendList);
    PrintList("IDEA", kalvex::idea::kBackendList);
    PrintList("RC4", kalvex::rc4::kBackendList);
    PrintList("AES", kalvex::aes::kBackendList);
    PrintList("AES arrays", kalvex::aes::kArrayBackendList);
    std::printf("%d checks against the model, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
