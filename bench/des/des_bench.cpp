// DES: our exports and backends beside OpenSSL and Botan. The key changes on
// every call so that no one can reuse a schedule, and every output is used.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "des/des_backend.hpp"
#include "kalvex.h"

namespace {

// 65536 bytes make 8192 DES blocks of 8 bytes, so in the array runs the cost of one key setup is
// spread over 8192 blocks.
constexpr std::size_t kArrayBytes = 64 * 1024;

// A fresh key for every call: the counter goes into the key bytes.
struct KeyStream {
    std::array<std::uint8_t, 8> key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    std::uint64_t counter = 0;
    const std::uint8_t* Next() {
        ++counter;
        // The mask is XORed into what the previous call left: even positions take the counter's
        // low byte, odd positions its second byte. Counter 1 turns key[0] from 0x13 into 0x12 and
        // leaves key[1] at 0x34; counter 2 then makes key[0] 0x10.
        for (int i = 0; i < 8; ++i) key[i] ^= static_cast<std::uint8_t>(counter >> (8 * (i % 2)));
        // The pointer leads into this object, and the next call overwrites the same eight bytes,
        // so a result must be used before Next() runs again.
        return key.data();
    }
};

// ---- key + one block ---------------------------------------------------------

template <bool kEncrypt>
void KalvexBlock(benchmark::State& state) {
    KeyStream keys;
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        // The block is coded in place, so one call's output is the next call's input. Both 7s are
        // highest indexes, not lengths: eight bytes of block and eight of key.
        if (kEncrypt) {
            EncodeDES(block, 7, keys.Next(), 7);
        } else {
            DecodeDES(block, 7, keys.Next(), 7);
        }
        benchmark::DoNotOptimize(block);
    }
}

template <bool kEncrypt>
void OpenSslBlock(benchmark::State& state) {
    KeyStream keys;
    DES_cblock in = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        DES_key_schedule schedule;
        // OpenSSL's const_DES_cblock is not really const, hence the const_cast. The counter can
        // break DES odd parity (0x13 has three set bits, 0x12 two), so the setter that tests
        // neither parity nor weak keys is used.
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(const_cast<std::uint8_t*>(keys.Next())), &schedule);
        DES_ecb_encrypt(&in, &in, &schedule, kEncrypt ? DES_ENCRYPT : DES_DECRYPT);
        benchmark::DoNotOptimize(in);
    }
}

template <bool kEncrypt>
void BotanBlock(benchmark::State& state) {
    KeyStream keys;
    // The cipher object is created once, outside the timed loop, so the lookup by name and the
    // allocation are not measured; set_key in the loop is. A Botan build without DES throws here.
    auto des = Botan::BlockCipher::create_or_throw("DES");
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        des->set_key(keys.Next(), 8);
        if (kEncrypt) {
            des->encrypt(block);
        } else {
            des->decrypt(block);
        }
        benchmark::DoNotOptimize(block);
    }
}

BENCHMARK(KalvexBlock<true>)->Name("EncodeDES/kalvex");
BENCHMARK(OpenSslBlock<true>)->Name("EncodeDES/openssl");
BENCHMARK(BotanBlock<true>)->Name("EncodeDES/botan");
BENCHMARK(KalvexBlock<false>)->Name("DecodeDES/kalvex");
BENCHMARK(OpenSslBlock<false>)->Name("DecodeDES/openssl");
BENCHMARK(BotanBlock<false>)->Name("DecodeDES/botan");

// ---- arrays ----------------------------------------------------------------

template <bool kEncrypt>
void KalvexArray(benchmark::State& state) {
    KeyStream keys;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    // The exports take 32-bit signed lengths and a highest index: for 65536 bytes, len is 65536
    // and the index passed is 65535.
    const auto len = static_cast<std::int32_t>(data.size());
    for (auto _ : state) {
        if (kEncrypt) {
            EncodeArrayDES(data.data(), len - 1, keys.Next(), 7, len);
        } else {
            DecodeArrayDES(data.data(), len - 1, keys.Next(), 7, len);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * len);
}

// One backend's array function directly (portable, table, bit-sliced).
void BackendArray(benchmark::State& state, std::size_t index, bool encrypt) {
    const kalvex::des::DesBackend& backend = kalvex::des::DesBackends()[index];
    // Registration does not filter by CPU, so the test is made here, before any backend code runs.
    if (!backend.available()) {
        state.SkipWithError("backend not available on this CPU");
        // SkipWithError merely marks the run as skipped; without this return the function would go
        // on into the backend.
        return;
    }
    KeyStream keys;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // Building the key inside the loop counts its setup in the time, as in the export runs.
        // The backend functions take a number of blocks, so the byte size is divided by 8.
        const kalvex::des::DesKey key(keys.Next(), 8);
        (encrypt ? backend.encrypt_blocks : backend.decrypt_blocks)(data.data(), data.size() / 8,
                                                                     key);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

template <bool kEncrypt>
void OpenSslArray(benchmark::State& state) {
    KeyStream keys;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        DES_key_schedule schedule;
        DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(const_cast<std::uint8_t*>(keys.Next())), &schedule);
        // DES_ecb_encrypt codes a single block, so the array is walked in steps of 8 under one
        // schedule. The bound admits whole blocks only.
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            auto* block = reinterpret_cast<DES_cblock*>(data.data() + i);
            DES_ecb_encrypt(block, block, &schedule, kEncrypt ? DES_ENCRYPT : DES_DECRYPT);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

template <bool kEncrypt>
void BotanArray(benchmark::State& state) {
    KeyStream keys;
    auto des = Botan::BlockCipher::create_or_throw("DES");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        des->set_key(keys.Next(), 8);
        if (kEncrypt) {
            // The count is in blocks: 65536 bytes give 8192. Input and output are the same buffer.
            des->encrypt_n(data.data(), data.data(), data.size() / 8);
        } else {
            des->decrypt_n(data.data(), data.data(), data.size() / 8);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(KalvexArray<true>)->Name("EncodeArrayDES/kalvex")->Arg(kArrayBytes);
BENCHMARK(OpenSslArray<true>)->Name("EncodeArrayDES/openssl")->Arg(kArrayBytes);
BENCHMARK(BotanArray<true>)->Name("EncodeArrayDES/botan")->Arg(kArrayBytes);
BENCHMARK(KalvexArray<false>)->Name("DecodeArrayDES/kalvex")->Arg(kArrayBytes);
BENCHMARK(OpenSslArray<false>)->Name("DecodeArrayDES/openssl")->Arg(kArrayBytes);
BENCHMARK(BotanArray<false>)->Name("DecodeArrayDES/botan")->Arg(kArrayBytes);

// Each backend at small and large sizes: the fast ones must never lose to
// the portable code.
const int kRegisterBackends = [] {
    // This initializer runs during static initialization, so the benchmarks are registered before
    // main parses the flags and runs them.
    const auto backends = kalvex::des::DesBackends();
    // The lambda runs long after this loop has ended, so it captures the index by value.
    // BackendArray looks the backend up again with it, which relies on DesBackends() keeping its
    // order.
    for (std::size_t i = 0; i < backends.size(); ++i) {
        benchmark::RegisterBenchmark(
            (std::string("DesBackendEncrypt/") + backends[i].name).c_str(),
            [i](benchmark::State& s) { BackendArray(s, i, true); })
            ->Arg(8)->Arg(64)->Arg(512)->Arg(1024)->Arg(2048)->Arg(kArrayBytes);
    }
    // The value carries no meaning; it gives the constant something to be initialized with, which
    // makes the lambda run.
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
