// IDEA timings: our exports and each of our backends beside Crypto++ and
// Botan 2. Every call sets up a key that differs from the previous one (a
// counter in its first bytes), so nobody can reuse a schedule, and every
// output is consumed (a single block is fed back as the next input).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <botan/idea.h>
#include <cryptopp/idea.h>

#include "idea/idea_backend.hpp"
#include "kalvex.h"

namespace {

using kalvex::idea::IdeaBackend;
using kalvex::idea::IdeaBackends;
using kalvex::idea::IdeaSubKeys;

// At this size a call covers 8192 blocks of 8 bytes, so key setup hardly weighs; at 8 bytes it is
// paid for a single block.
constexpr std::size_t kArrayBytes = 64 * 1024;

struct ChangingKey {
    std::array<std::uint8_t, 16> bytes = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                          0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
    std::uint64_t counter = 0;
    const std::uint8_t* Next() {
        ++counter;
        // The counter replaces the first eight bytes rather than being mixed in, so their initial
        // values never reach a cipher. The last eight bytes, from 0xAB on, stay fixed.
        std::memcpy(bytes.data(), &counter, sizeof counter);
        // Callers get a pointer into this object, valid for one use: the next call changes the
        // bytes behind it.
        return bytes.data();
    }
};

std::vector<std::uint8_t> ArrayData(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    // The pattern is the same in each run, so implementations start from equal data. It begins 7,
    // 138, 13 (269 modulo 256), and as 131 is odd, any 256 bytes in a row hold all byte values
    // once.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// ---- ours: the exports ------------------------------------------------------

template <bool kEncrypt>
void KalvexBlock(benchmark::State& state) {
    ChangingKey key;
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The arguments 7 and 15 are the highest indexes of the 8-byte block and the 16-byte key.
    for (auto _ : state) {
        (kEncrypt ? EncodeIdea : DecodeIdea)(block, 7, key.Next(), 15);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(KalvexBlock<true>)->Name("EncodeIdea/Kalvex");
BENCHMARK(KalvexBlock<false>)->Name("DecodeIdea/Kalvex");

template <bool kEncrypt>
void KalvexArray(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    ChangingKey key;
    std::vector<std::uint8_t> data = ArrayData(bytes);
    const auto len = static_cast<std::int32_t>(bytes);
    for (auto _ : state) {
        (kEncrypt ? EncodeArrayIdea : DecodeArrayIdea)(data.data(), len - 1, key.Next(), 15, len);
        benchmark::DoNotOptimize(data.data());
        // DoNotOptimize above receives just the pointer; this barrier makes the compiler treat the
        // bytes behind it as read, so the writes to the buffer must really happen.
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
BENCHMARK(KalvexArray<true>)->Name("EncodeArrayIdea/Kalvex")->Arg(8)->Arg(64)->Arg(512)->Arg(kArrayBytes);
BENCHMARK(KalvexArray<false>)->Name("DecodeArrayIdea/Kalvex")->Arg(8)->Arg(64)->Arg(512)->Arg(kArrayBytes);

// ---- ours: each backend, as the exports use it ------------------------------

template <bool kEncrypt>
void BackendBlock(benchmark::State& state, const IdeaBackend* backend) {
    ChangingKey key;
    std::array<std::uint8_t, 8> block = {1, 2, 3, 4, 5, 6, 7, 8};
    IdeaSubKeys table;
    for (auto _ : state) {
        // The direction goes into the table alone: block() takes no such argument, so a table made
        // for the wrong direction would go unnoticed. The fixed-size span does not check the raw
        // pointer; ChangingKey supplies the 16 bytes.
        backend->make_key(std::span<const std::uint8_t, 16>(key.Next(), 16), table, kEncrypt);
        backend->block(block, table);
        benchmark::DoNotOptimize(block);
    }
}

template <bool kEncrypt>
void BackendArray(benchmark::State& state, const IdeaBackend* backend) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    ChangingKey key;
    std::vector<std::uint8_t> data = ArrayData(bytes);
    IdeaSubKeys table;
    for (auto _ : state) {
        backend->make_key(std::span<const std::uint8_t, 16>(key.Next(), 16), table, kEncrypt);
        // blocks() counts in 8-byte blocks, not bytes: 512 bytes are passed as 64.
        backend->blocks(data.data(), bytes / 8, table);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}

// The transform alone, one table for all calls: the latency of one block.
void BackendBlockOnly(benchmark::State& state, const IdeaBackend* backend) {
    ChangingKey key;
    std::array<std::uint8_t, 8> block = {1, 2, 3, 4, 5, 6, 7, 8};
    IdeaSubKeys table;
    // Made before the loop, so key setup stays out of the time.
    backend->make_key(std::span<const std::uint8_t, 16>(key.Next(), 16), table, true);
    for (auto _ : state) {
        // Each call needs the block the previous one produced, so successive calls cannot overlap
        // in the processor. That is what makes this a latency and not a throughput.
        backend->block(block, table);
        benchmark::DoNotOptimize(block);
    }
}

// The decryption table alone.
void BackendDecryptionKey(benchmark::State& state, const IdeaBackend* backend) {
    ChangingKey key;
    IdeaSubKeys table;
    for (auto _ : state) {
        // Passing false asks for the decryption table; no data is coded here.
        backend->make_key(std::span<const std::uint8_t, 16>(key.Next(), 16), table, false);
        benchmark::DoNotOptimize(table);
    }
}

// The derivation of the decryption table from an encryption table alone.
void BackendInvertKey(benchmark::State& state, const IdeaBackend* backend) {
    ChangingKey key;
    IdeaSubKeys encryption, decryption;
    backend->make_key(std::span<const std::uint8_t, 16>(key.Next(), 16), encryption, true);
    for (auto _ : state) {
        backend->invert_key(encryption, decryption);
        // Feeding one word back changes the next input and makes each inversion wait for the last,
        // so the call cannot be moved out of the loop. From then on the input is no longer the
        // table made from the key, which does not matter for timing.
        encryption[0] = decryption[0];
        benchmark::DoNotOptimize(decryption);
    }
}

void RegisterBackends() {
    for (const IdeaBackend& backend : IdeaBackends()) {
        // Unavailable backends are left out altogether, so they do not appear in the results and
        // the functions above need no check of their own.
        if (!backend.available()) continue;
        const std::string name = std::string("/Kalvex-") + backend.name;
        // The address is stored and used when the benchmarks run, after this function has
        // returned, so the backend list must outlive it.
        benchmark::RegisterBenchmark(("EncodeIdea" + name).c_str(), BackendBlock<true>, &backend);
        benchmark::RegisterBenchmark(("DecodeIdea" + name).c_str(), BackendBlock<false>, &backend);
        benchmark::RegisterBenchmark(("IdeaBlock" + name).c_str(), BackendBlockOnly, &backend);
        benchmark::RegisterBenchmark(("MakeIdeaKey(decrypt)" + name).c_str(), BackendDecryptionKey,
                                     &backend);
        benchmark::RegisterBenchmark(("InvertIdeaKey" + name).c_str(), BackendInvertKey, &backend);
        for (const char* what : {"EncodeArrayIdea", "DecodeArrayIdea"}) {
            // The first letter of the name decides the direction, so a renamed workload must still
            // start with E for encryption.
            const bool encrypt = what[0] == 'E';
            benchmark::RegisterBenchmark((what + name).c_str(),
                                         encrypt ? BackendArray<true> : BackendArray<false>,
                                         &backend)
                ->Arg(8)
                ->Arg(64)
                ->Arg(512)
                ->Arg(kArrayBytes);
        }
    }
}

// ---- Crypto++ -----------------------------------------------------------------

template <class Cipher>
void CryptoppBlock(benchmark::State& state) {
    ChangingKey key;
    Cipher cipher;
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        // The direction is part of the Cipher type, so SetKey prepares the matching subkeys. The
        // object itself is built once, outside the time.
        cipher.SetKey(key.Next(), 16);
        cipher.ProcessBlock(block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(CryptoppBlock<CryptoPP::IDEA::Encryption>)->Name("EncodeIdea/Crypto++");
BENCHMARK(CryptoppBlock<CryptoPP::IDEA::Decryption>)->Name("DecodeIdea/Crypto++");

template <class Cipher>
void CryptoppArray(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    ChangingKey key;
    Cipher cipher;
    std::vector<std::uint8_t> data = ArrayData(bytes);
    for (auto _ : state) {
        cipher.SetKey(key.Next(), 16);
        // The null second argument means no XOR with another buffer, which leaves plain
        // independent blocks. The length is in bytes here, unlike the block counts that Botan and
        // our backends take.
        cipher.AdvancedProcessBlocks(data.data(), nullptr, data.data(), bytes, 0);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
BENCHMARK(CryptoppArray<CryptoPP::IDEA::Encryption>)->Name("EncodeArrayIdea/Crypto++")->Arg(kArrayBytes);
BENCHMARK(CryptoppArray<CryptoPP::IDEA::Decryption>)->Name("DecodeArrayIdea/Crypto++")->Arg(kArrayBytes);

// ---- Botan 2 ------------------------------------------------------------------

template <bool kEncrypt>
void BotanBlock(benchmark::State& state) {
    ChangingKey key;
    Botan::IDEA cipher;
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        cipher.set_key(key.Next(), 16);
        if (kEncrypt) {
            // The same buffer serves as input and output, and the count of 1 is one block.
            cipher.encrypt_n(block, block, 1);
        } else {
            cipher.decrypt_n(block, block, 1);
        }
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BotanBlock<true>)->Name("EncodeIdea/Botan");
BENCHMARK(BotanBlock<false>)->Name("DecodeIdea/Botan");

template <bool kEncrypt>
void BotanArray(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    ChangingKey key;
    Botan::IDEA cipher;
    std::vector<std::uint8_t> data = ArrayData(bytes);
    for (auto _ : state) {
        cipher.set_key(key.Next(), 16);
        if (kEncrypt) {
            cipher.encrypt_n(data.data(), data.data(), bytes / 8);
        } else {
            cipher.decrypt_n(data.data(), data.data(), bytes / 8);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
BENCHMARK(BotanArray<true>)->Name("EncodeArrayIdea/Botan")->Arg(kArrayBytes);
BENCHMARK(BotanArray<false>)->Name("DecodeArrayIdea/Botan")->Arg(kArrayBytes);

}  // namespace

int main(int argc, char** argv) {
    // Registration must come before the run below, which sees just the benchmarks known by then.
    RegisterBackends();
    // Initialize takes the flags it knows out of argv; whatever remains is reported next and ends
    // the program with status 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
