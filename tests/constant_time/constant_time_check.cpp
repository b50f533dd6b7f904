// SPDX-License-Identifier: MIT
// Runs one export or backend with its secret inputs (the key; for the block
// ciphers the data too; the subkey table of IdeaBlock; the RC4 State) marked
// undefined for valgrind's memcheck. Memcheck then reports every conditional
// branch and every memory address computed from them, which is exactly what
// makes the running time depend on secrets. The outputs are marked defined
// again before anything looks at them, so a clean code path gives no report.
//
//   constant_time_check --list          names of all cases
//   constant_time_check CASE            run one case
//   constant_time_check --all           run every case (natively: a smoke test)
//   constant_time_check --chosen        the backend each export runs here
//                                       (after KALVEX_CLEAR_CPU), one
//                                       "family=name" a line
//
// Case names are "Export" (through the backend the library chooses) and
// "Export/backend" for every backend this CPU can run.
#include <valgrind/memcheck.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "aes/aes_backends.hpp"
#include "des/des_backends.hpp"
#include "idea/idea_backends.hpp"
#include "kalvex.h"
#include "rc4/rc4_backends.hpp"
#include "support/random.hpp"

namespace {

struct Case {
    std::string name;
    std::function<void()> run;
};

template <typename T>
void Secret(T& buffer) {
    VALGRIND_MAKE_MEM_UNDEFINED(buffer.data(), buffer.size() * sizeof(buffer[0]));
}

template <typename T>
void Public(T& buffer) {
    VALGRIND_MAKE_MEM_DEFINED(buffer.data(), buffer.size() * sizeof(buffer[0]));
}

template <std::size_t N>
std::array<std::uint8_t, N> Bytes(std::uint8_t seed) {
    return kalvex::test::Random(seed).Filled<std::array<std::uint8_t, N>>();
}

using BlockExport = void (*)(uint8_t*, int32_t, const uint8_t*, int32_t);
using ArrayExport = void (*)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);

// One call with secret data (a block, or an array of kBytes) and a secret
// key; the data is looked at afterwards.
template <std::size_t kBytes, std::size_t kKey, typename Code>
Case DataKeyCase(std::string name, std::uint8_t seed, Code code) {
    return {std::move(name), [seed, code] {
                auto data = Bytes<kBytes>(seed);
                auto key = Bytes<kKey>(static_cast<std::uint8_t>(seed + 1));
                Secret(data);
                Secret(key);
                code(std::span(data), std::span(key));
                Public(data);
            }};
}

// A single-block export, both block and key secret.
template <std::size_t kBlock, std::size_t kKey>
Case BlockCase(std::string name, BlockExport code) {
    return DataKeyCase<kBlock, kKey>(std::move(name), 1, [code](auto block, auto key) {
        code(block.data(), kBlock - 1, key.data(), kKey - 1);
    });
}

// An array driver over kBytes of data (4 blocks by default; 256 blocks make
// one whole batch of the bit-sliced DES code).
template <std::size_t kKey, std::size_t kBytes = 32>
Case ArrayCase(std::string name, ArrayExport code) {
    return DataKeyCase<kBytes, kKey>(std::move(name), 3, [code](auto data, auto key) {
        code(data.data(), kBytes - 1, key.data(), kKey - 1, kBytes);
    });
}

// A backend's one-block routine (block and key as spans), both secret.
template <std::size_t kBlock, std::size_t kKey, typename Code>
Case BackendBlockCase(std::string name, Code code) {
    return DataKeyCase<kBlock, kKey>(std::move(name), 11, code);
}

// One case a direction, made alike: "Encode" + name runs encode, "Decode" +
// name runs decode.
template <typename Make, typename Code>
void AddBothDirections(std::vector<Case>& cases, const std::string& name, Make make, Code encode,
                       Code decode) {
    cases.push_back(make("Encode" + name, encode));
    cases.push_back(make("Decode" + name, decode));
}

// Both directions of every backend of a one-block list that this CPU runs
// ("EncodeDES/avx2-gather", "DecodeDES/avx2-gather", ...).
template <std::size_t kBlock, std::size_t kKey, typename Entry, std::size_t kCount>
void AddBlockBackendCases(std::vector<Case>& cases, const std::string& cipher,
                          const std::array<Entry, kCount>& list) {
    for (const Entry& backend : list) {
        if (!backend.supported()) continue;
        AddBothDirections(cases, cipher + "/" + backend.name,
                          BackendBlockCase<kBlock, kKey, decltype(backend.encrypt)>,
                          backend.encrypt, backend.decrypt);
    }
}

// Both directions of every backend of an array list that this CPU runs, over
// kBlocks blocks ("EncodeArrayDES/avx2-bitsliced", ...).
template <std::size_t kBlock, std::size_t kKey, std::size_t kBlocks, typename Entry,
          std::size_t kCount>
void AddArrayBackendCases(std::vector<Case>& cases, const std::string& workload,
                          const std::array<Entry, kCount>& list) {
    for (const Entry& backend : list) {
        if (!backend.supported()) continue;
        AddBothDirections(
            cases, workload + "/" + backend.name,
            [](std::string name, auto blocks_code) {
                return DataKeyCase<kBlock * kBlocks, kKey>(
                    std::move(name), 18,
                    [blocks_code](auto data, auto key) { blocks_code(data.data(), kBlocks, key); });
            },
            backend.encrypt, backend.decrypt);
    }
}

using IdeaTable = kalvex::idea::SubkeyTable;
using IdeaMakeTable = std::function<void(std::span<const std::uint8_t, 16>, IdeaTable&, bool)>;
using IdeaApplyTable = std::function<void(std::span<std::uint8_t, 8>, const IdeaTable&)>;

// MakeIdeaKey in both directions with a secret key; IdeaBlock with a secret
// table and block (the inputs filled from `seed` on).
void AddIdeaTableCases(std::vector<Case>& cases, const std::string& suffix, std::uint8_t seed,
                       IdeaMakeTable make_table, IdeaApplyTable apply_table) {
    cases.push_back({"MakeIdeaKey" + suffix, [seed, make_table] {
                         for (bool encrypt : {true, false}) {
                             auto key = Bytes<16>(seed);
                             IdeaTable table{};
                             Secret(key);
                             make_table(key, table, encrypt);
                             Public(table);
                         }
                     }});
    cases.push_back({"IdeaBlock" + suffix, [seed, make_table, apply_table] {
                         auto key = Bytes<16>(static_cast<std::uint8_t>(seed + 1));
                         IdeaTable table{};
                         make_table(key, table, true);
                         auto block = Bytes<8>(static_cast<std::uint8_t>(seed + 2));
                         Secret(table);
                         Secret(block);
                         apply_table(block, table);
                         Public(block);
                     }});
}

using Rc4State = std::array<std::uint8_t, 256>;
using Rc4MakeKey = std::function<void(Rc4State&, std::span<const std::uint8_t>)>;
using Rc4Code = std::function<void(std::span<std::uint8_t>, Rc4State&)>;

// MakeRC4Key with a secret key; CodeRC4 with a secret state and data.
void AddRc4Cases(std::vector<Case>& cases, const std::string& suffix, Rc4MakeKey make_key,
                 Rc4Code code) {
    cases.push_back({"MakeRC4Key" + suffix, [make_key] {
                         auto key = Bytes<16>(8);
                         Rc4State state{};
                         Secret(key);
                         make_key(state, key);
                         Public(state);
                     }});
    cases.push_back({"CodeRC4" + suffix, [make_key, code] {
                         auto key = Bytes<16>(9);
                         Rc4State state{};
                         make_key(state, key);
                         auto data = Bytes<64>(10);
                         Secret(state);
                         Secret(data);
                         code(data, state);
                         Public(data);
                         Public(state);
                     }});
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    AddBothDirections(cases, "DES", BlockCase<8, 8>, EncodeDES, DecodeDES);
    AddBothDirections(cases, "ArrayDES", ArrayCase<8>, EncodeArrayDES, DecodeArrayDES);
    AddBothDirections(cases, "ArrayDES,2048B", ArrayCase<8, 2048>, EncodeArrayDES, DecodeArrayDES);
    // The shortest array the bit-sliced backends code bit-sliced (32 blocks),
    // and a 1 KiB value (128 blocks): both a narrow zero-padded group alone.
    AddBothDirections(cases, "ArrayDES,256B", ArrayCase<8, 256>, EncodeArrayDES, DecodeArrayDES);
    AddBothDirections(cases, "ArrayDES,1024B", ArrayCase<8, 1024>, EncodeArrayDES, DecodeArrayDES);
    AddBothDirections(cases, "Idea", BlockCase<8, 16>, EncodeIdea, DecodeIdea);
    AddBothDirections(cases, "ArrayIdea", ArrayCase<16>, EncodeArrayIdea, DecodeArrayIdea);
    AddBothDirections(cases, "Aes", BlockCase<16, 16>, EncodeAes, DecodeAes);
    AddIdeaTableCases(
        cases, "", 5,
        [](std::span<const std::uint8_t, 16> key, IdeaTable& table, bool encrypt) {
            MakeIdeaKey(key.data(), 15, table.data(), 51, encrypt ? 1u : 0u);
        },
        [](std::span<std::uint8_t, 8> block, const IdeaTable& table) {
            IdeaBlock(block.data(), 7, table.data(), 51);
        });
    AddRc4Cases(
        cases, "",
        [](Rc4State& state, std::span<const std::uint8_t> key) {
            MakeRC4Key(state.data(), 255, key.data(), static_cast<std::int32_t>(key.size()) - 1,
                       static_cast<std::int32_t>(key.size()));
        },
        [](std::span<std::uint8_t> data, Rc4State& state) {
            CodeRC4(data.data(), -1, static_cast<std::int32_t>(data.size()), state.data(), 255);
        });
    // One block, and 256 blocks: a whole batch of the bit-sliced backends.
    AddBlockBackendCases<8, 8>(cases, "DES", kalvex::des::kBlockBackendList);
    AddArrayBackendCases<8, 8, 256>(cases, "ArrayDES", kalvex::des::kArrayBackendList);
    // Both tables, one block, key and block in one call (both directions, under
    // the encryption name), and 64 blocks (whole batches of the vector
    // backends).
    for (const auto& backend : kalvex::idea::kBackendList) {
        if (!backend.supported()) continue;
        AddIdeaTableCases(cases, std::string("/") + backend.name, 20, backend.make_table,
                          backend.block);
        // Key schedule and block in one call (the single-block exports).
        cases.push_back({std::string("EncodeIdea/") + backend.name, [&backend] {
                             for (bool encrypt : {true, false}) {
                                 auto key = Bytes<16>(25);
                                 auto block = Bytes<8>(26);
                                 Secret(key);
                                 Secret(block);
                                 backend.apply_key(block, key, encrypt);
                                 Public(block);
                             }
                         }});
        cases.push_back({std::string("EncodeArrayIdea/") + backend.name, [&backend] {
                             auto key = Bytes<16>(23);
                             kalvex::idea::SubkeyTable table{};
                             backend.make_table(key, table, true);
                             auto data = Bytes<8 * 64>(24);
                             Secret(table);
                             Secret(data);
                             backend.blocks(data.data(), 64, table);
                             Public(data);
                         }});
    }
    AddBlockBackendCases<16, 16>(cases, "Aes", kalvex::aes::kBackendList);
    // 37 blocks: whole groups of the AES-NI and VAES arrays, single vectors
    // and single blocks after them.
    AddArrayBackendCases<16, 16, 37>(cases, "ArrayAes", kalvex::aes::kArrayBackendList);
    for (const auto& backend : kalvex::rc4::kBackendList) {
        if (backend.supported()) {
            const auto code = backend.code;
            AddRc4Cases(cases, std::string("/") + backend.name, backend.make_key,
                        [code](std::span<std::uint8_t> data, Rc4State& state) {
                            kalvex::rc4::Position position;
                            code(data, state, position);
                        });
        }
    }
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s --list | --all | --chosen | CASE\n", argv[0]);
        return 2;
    }
    const std::string wanted = argv[1];
    if (wanted == "--chosen") {
        std::printf("aes=%s\ndes-block=%s\ndes-array=%s\nidea=%s\nrc4=%s\n",
                    kalvex::common::FirstSupported<kalvex::aes::kBackendList>().name,
                    kalvex::common::FirstSupported<kalvex::des::kBlockBackendList>().name,
                    kalvex::common::FirstSupported<kalvex::des::kArrayBackendList>().name,
                    kalvex::common::FirstSupported<kalvex::idea::kBackendList>().name,
                    kalvex::common::FirstSupported<kalvex::rc4::kBackendList>().name);
        return 0;
    }
    bool found = false;
    for (const Case& c : AllCases()) {
        if (wanted == "--list") {
            std::printf("%s\n", c.name.c_str());
        } else if (wanted == "--all" || wanted == c.name) {
            c.run();
            found = true;
        }
    }
    if (wanted != "--list" && !found) {
        std::fprintf(stderr, "no case %s\n", wanted.c_str());
        return 2;
    }
    return 0;
}
