// SPDX-License-Identifier: MIT
// Random cases for the JavaScript package's model test: every export of the
// independent model in tests/model run on seeded random inputs, one JSON
// object a line (hex strings), which the test feeds through the WebAssembly
// build and compares. Usage: model_cases SEED COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model.hpp"

namespace {

namespace m = kalvex::model;
using Bytes = std::vector<std::uint8_t>;

std::mt19937_64 rng;

Bytes Random(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}
std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
std::int32_t High(const Bytes& b) { return static_cast<std::int32_t>(b.size()) - 1; }

// One case of a block or array export: its input, key and the model's output.
void PrintCase(const char* op, const Bytes& key, const Bytes& in, const Bytes& out) {
    std::printf("{\"op\":\"%s\",\"key\":\"%s\",\"in\":\"%s\",\"out\":\"%s\"}\n", op,
                Hex(key).c_str(), Hex(in).c_str(), Hex(out).c_str());
}

void Block(const char* op, m::BlockExport* fn, std::size_t block, std::size_t key_size) {
    const Bytes key = Random(key_size), in = Random(block);
    Bytes out = in;
    fn(out.data(), High(out), key.data(), High(key));
    PrintCase(op, key, in, out);
}

void Array(const char* op, m::ArrayExport* fn, std::size_t key_size, std::size_t size) {
    const Bytes key = Random(key_size), in = Random(size);
    Bytes out = in;
    fn(out.data(), High(out), key.data(), High(key), static_cast<std::int32_t>(out.size()));
    PrintCase(op, key, in, out);
}

// DES arrays of the block counts on each side of every length at which the
// array backends change their way: the short tail left to the table code
// (below about 40 blocks), the 128-block group of the bit-sliced code in
// 128-bit vectors, the tail after whole groups taking a group of its own or
// the table code, and several groups. Each count with a few bytes after the
// last whole block (none, 1 to 7), both ways.
void DesArrayLengths() {
    std::vector<std::size_t> blocks;
    for (std::size_t n = 0; n <= 48; ++n) blocks.push_back(n);
    for (std::size_t group = 128; group <= 384; group += 128) {
        for (std::size_t n = group - 2; n <= group + 2; ++n) blocks.push_back(n);
        for (std::size_t tail = 16; tail <= 44; tail += 4) blocks.push_back(group + tail);
    }
    blocks.insert(blocks.end(), {64, 65, 100, 127 + 64, 1000, 8192});
    for (const std::size_t n : blocks) {
        const std::size_t size = 8 * n + n % 8;
        Array("EncodeArrayDES", m::EncodeArrayDES, 8, size);
        Array("DecodeArrayDES", m::DecodeArrayDES, 8, size);
    }
}

// IDEA arrays of every length up to 41 blocks and 7 bytes (every count of
// whole blocks against the vector code's groups and pairs of groups, every
// tail), with keys and data made of the words the multiplication treats
// apart: key bytes 00, 01 or ff (subkeys 0, 1, 65535) and data words 0000,
// 0001 or ffff (a factor 0 entering the first multiplications), among
// random ones.
void IdeaEdgeArrays() {
    static constexpr std::uint8_t kBytes[] = {0x00, 0x01, 0xff};
    auto edgy = [](std::size_t n, std::size_t unit) {
        Bytes b = Random(n);
        for (std::size_t i = 0; i + unit <= n; i += unit) {
            const std::size_t pick = Below(6);
            if (pick >= 3) continue;
            for (std::size_t k = 0; k < unit; ++k) {
                // 0000, 0001, ffff as big-endian words; 00, 01, ff as key bytes.
                b[i + k] = unit == 2 && pick == 1 && k == 0 ? 0x00 : kBytes[pick];
            }
        }
        return b;
    };
    for (std::size_t len = 0; len <= 41 * 8 + 7; ++len) {
        for (const bool encrypt : {true, false}) {
            const Bytes key = edgy(16, 1), in = edgy(len, 2);
            Bytes out = in;
            (encrypt ? m::EncodeArrayIdea : m::DecodeArrayIdea)(
                out.data(), High(out), key.data(), High(key), static_cast<std::int32_t>(len));
            PrintCase(encrypt ? "EncodeArrayIdea" : "DecodeArrayIdea", key, in, out);
        }
    }
}

// AES in ECB over `blocks` whole blocks and a partial one: the model's
// single-block export on each whole block.
void AesEcb(const char* op, m::BlockExport* fn, std::size_t blocks) {
    const Bytes key = Random(16), in = Random(16 * blocks + Below(16));
    Bytes out = in;
    for (std::size_t b = 0; b < blocks; ++b) fn(out.data() + 16 * b, 15, key.data(), 15);
    PrintCase(op, key, in, out);
}

void Idea() {
    const Bytes key = Random(16);
    const bool encrypt = rng() & 1;
    std::uint16_t sub[52];
    m::MakeIdeaKey(key.data(), 15, sub, 51, encrypt ? 1u : 0u);
    Bytes words;
    for (std::uint16_t w : sub) {
        words.push_back(static_cast<std::uint8_t>(w));
        words.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    const Bytes in = Random(8);
    Bytes out = in;
    m::IdeaBlock(out.data(), 7, sub, 51);
    std::printf(
        "{\"op\":\"MakeIdeaKey\",\"key\":\"%s\",\"encrypt\":%s,\"subkeys\":\"%s\","
        "\"in\":\"%s\",\"out\":\"%s\"}\n",
        Hex(key).c_str(), encrypt ? "true" : "false", Hex(words).c_str(), Hex(in).c_str(),
        Hex(out).c_str());
}

void Rc4() {
    const Bytes key = Random(1 + Below(256));
    Bytes state(256);
    m::MakeRC4Key(state.data(), 255, key.data(), High(key), static_cast<std::int32_t>(key.size()));
    // A few calls on the same permutation, each restarting the indices.
    std::printf("{\"op\":\"RC4\",\"key\":\"%s\",\"state\":\"%s\",\"calls\":[", Hex(key).c_str(),
                Hex(state).c_str());
    const std::size_t calls = 1 + Below(4);
    for (std::size_t c = 0; c < calls; ++c) {
        const Bytes in = Random(Below(600));
        Bytes out = in;
        m::CodeRC4(out.data(), High(out), static_cast<std::int32_t>(out.size()), state.data(), 255);
        std::printf("%s{\"in\":\"%s\",\"out\":\"%s\",\"state\":\"%s\"}", c ? "," : "",
                    Hex(in).c_str(), Hex(out).c_str(), Hex(state).c_str());
    }
    std::printf("]}\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: model_cases SEED COUNT\n");
        return 2;
    }
    rng.seed(std::strtoull(argv[1], nullptr, 10));
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    for (unsigned long n = 0; n < count; ++n) {
        Block("EncodeDES", m::EncodeDES, 8, 8);
        Block("DecodeDES", m::DecodeDES, 8, 8);
        Array("EncodeArrayDES", m::EncodeArrayDES, 8, Below(200));
        Array("DecodeArrayDES", m::DecodeArrayDES, 8, Below(200));
        Block("EncodeIdea", m::EncodeIdea, 8, 16);
        Block("DecodeIdea", m::DecodeIdea, 8, 16);
        Array("EncodeArrayIdea", m::EncodeArrayIdea, 16, Below(200));
        Array("DecodeArrayIdea", m::DecodeArrayIdea, 16, Below(200));
        Idea();
        Rc4();
        Block("EncodeAes", m::EncodeAes, 16, 16);
        Block("DecodeAes", m::DecodeAes, 16, 16);
        // Every count from 0 to 40 blocks in turn: each batch of 2, 4, 8 or
        // 16 blocks whole and with every remainder.
        AesEcb("EncodeAesEcb", m::EncodeAes, n % 41);
        AesEcb("DecodeAesEcb", m::DecodeAes, n % 41);
    }
    DesArrayLengths();
    IdeaEdgeArrays();
    return 0;
}
