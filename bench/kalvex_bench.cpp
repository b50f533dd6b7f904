// SPDX-License-Identifier: MIT
// Our exports beside OpenSSL, Botan 2, Crypto++, Nettle and BearSSL, each
// called the way a host calls us: the key changes on every call (a pool of
// keys is cycled, so no schedule can be reused), the schedule is set up inside
// the timed call, and every output is consumed.
//
// Benchmark names are "<workload>/<implementation>"; scripts/bench.sh turns
// the JSON output into the tables of docs/performance.md. Further groups:
// "small/..." runs the array drivers and CodeRC4 at 8, 64, 512, 1024 and 4096 bytes
// through the export (the chosen backend) and through each family's fallback
// backend (the last of its list, the one that runs everywhere);
// "threads/..." runs the array drivers on 1..nproc threads; "identify/..."
// runs the identification core of `kalvex identify` over 1,000 candidate keys.
#include <bearssl.h>
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <botan/stream_cipher.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/des.h>
#include <openssl/aes.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "aes/aes_backends.hpp"
#include "bulk/kalvex_bulk.h"
#include "des/des_backends.hpp"
#include "idea/idea_backends.hpp"
#include "identify.hpp"
#include "kalvex.h"
#include "rc4/rc4_backends.hpp"
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/arc4.h>
#include <cryptopp/des.h>
#include <cryptopp/idea.h>
#include <cryptopp/modes.h>

namespace {

constexpr std::size_t kPoolSize = 64;  // keys (and blocks) cycled through
constexpr std::size_t kArrayBytes = 64 * 1024;

// A pool of random 16-byte keys (DES reads the first 8); one per thread.
struct KeyPool {
    explicit KeyPool(std::uint64_t seed) {
        std::mt19937_64 rng(seed);
        for (auto& key : keys) {
            for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        }
    }
    const std::uint8_t* Next() {
        const std::uint8_t* key = keys[next].data();
        next = (next + 1) % kPoolSize;
        return key;
    }
    std::array<std::array<std::uint8_t, 16>, kPoolSize> keys{};
    std::size_t next = 0;
};

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Key + one block: call f(block, key) with a fresh key each time, on one of
// kPoolSize blocks coded in place (consecutive calls are independent, as for
// a host coding a run of records with their own keys).
template <typename F>
void RunBlock(benchmark::State& state, std::size_t block_size, F f) {
    KeyPool pool(static_cast<std::uint64_t>(state.thread_index()) + 1);
    std::vector<std::uint8_t> blocks = RandomBytes(kPoolSize * block_size, 7);
    std::size_t slot = 0;
    for (auto _ : state) {
        std::uint8_t* block = blocks.data() + slot * block_size;
        f(block, pool.Next());
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        slot = (slot + 1) % kPoolSize;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A whole buffer per call: f(data, length, key), a fresh key each time.
template <typename F>
void RunArray(benchmark::State& state, std::size_t bytes, F f) {
    KeyPool pool(static_cast<std::uint64_t>(state.thread_index()) + 1);
    std::vector<std::uint8_t> data = RandomBytes(bytes, 11);
    for (auto _ : state) {
        f(data.data(), bytes, pool.Next());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

constexpr std::int32_t High(std::size_t n) { return static_cast<std::int32_t>(n) - 1; }

// ---- registration helpers ----------------------------------------------

template <typename Make>
void AddBlock(const std::string& name, std::size_t block_size, Make make) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        auto f = make();
        RunBlock(state, block_size, f);
    });
}

template <typename Make>
void AddArray(const std::string& name, std::size_t bytes, Make make) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        auto f = make();
        RunArray(state, bytes, f);
    });
}

// One block of kBlockSize bytes through the array function f(data, length,
// key) that `make` returns: for the peers whose one-block call is their
// array call on a single block.
template <std::size_t kBlockSize, typename Make>
void AddBlockThroughArray(const std::string& name, Make make) {
    AddBlock(name, kBlockSize, [make] {
        return [f = make()](std::uint8_t* b, const std::uint8_t* k) { f(b, kBlockSize, k); };
    });
}

// A peer's array function as both its one-block ("<block_name>/<peer>") and
// its array benchmark ("<array_name>/<peer>").
template <std::size_t kBlockSize, typename Make>
void AddBlockAndArray(const std::string& block_name, const std::string& array_name,
                      const std::string& peer, Make make) {
    AddBlockThroughArray<kBlockSize>(block_name + "/" + peer, make);
    AddArray(array_name + "/" + peer, kArrayBytes, make);
}

// ---- this library ------------------------------------------------------------
// The exports are template arguments, so each benchmark calls its export
// directly; kKeyHigh is the key array's highest index.

// A single-block export as "<name>/kalvex", on blocks of kBlockSize bytes.
template <auto kCode, std::size_t kBlockSize, std::int32_t kKeyHigh>
void AddKalvexBlock(const std::string& name) {
    AddBlock(name + "/kalvex", kBlockSize, [] {
        return
            [](std::uint8_t* b, const std::uint8_t* k) { kCode(b, High(kBlockSize), k, kKeyHigh); };
    });
}

// An array export as "<name>/kalvex", over kArrayBytes.
template <auto kCode, std::int32_t kKeyHigh>
void AddKalvexArray(const std::string& name) {
    AddArray(name + "/kalvex", kArrayBytes, [] {
        return [](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            kCode(d, High(n), k, kKeyHigh, static_cast<std::int32_t>(n));
        };
    });
}

// The single-block and array exports of a 64-bit block cipher (DES, IDEA), as
// "EncodeDES/kalvex", "EncodeArrayDES/kalvex", ...
template <auto kEncode, auto kDecode, auto kEncodeArray, auto kDecodeArray, std::int32_t kKeyHigh>
void AddKalvexBlockCipher(const std::string& cipher) {
    AddKalvexBlock<kEncode, 8, kKeyHigh>("Encode" + cipher);
    AddKalvexBlock<kDecode, 8, kKeyHigh>("Decode" + cipher);
    AddKalvexArray<kEncodeArray, kKeyHigh>("EncodeArray" + cipher);
    AddKalvexArray<kDecodeArray, kKeyHigh>("DecodeArray" + cipher);
}

// An array export called through a pointer, with the key array's highest
// index `key_high`: the "small/" and "threads/" runs.
auto ArrayExportCall(void(KALVEX_CALL* code)(std::uint8_t*, std::int32_t, const std::uint8_t*,
                                             std::int32_t, std::int32_t),
                     std::int32_t key_high) {
    return [code, key_high](std::uint8_t* d, std::size_t len, const std::uint8_t* k) {
        code(d, High(len), k, key_high, static_cast<std::int32_t>(len));
    };
}

// Key setup and the stream through CodeRC4, as a host codes one message.
constexpr auto kKalvexCodeRc4 = [](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
    std::uint8_t s[256];
    MakeRC4Key(s, 255, k, 15, 16);
    CodeRC4(d, High(n), static_cast<std::int32_t>(n), s, 255);
};

// ---- the peers' block ciphers ----------------------------------------------

// Botan's block cipher `name`, keyed with kKeySize bytes, over the whole
// blocks of the data in the direction `enc`.
template <std::size_t kBlockSize, std::size_t kKeySize>
auto BotanEcb(const char* name, bool enc) {
    return [name, enc] {
        std::shared_ptr<Botan::BlockCipher> c(Botan::BlockCipher::create_or_throw(name));
        return [c, enc](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            c->set_key(k, kKeySize);
            if (enc)
                c->encrypt_n(d, d, n / kBlockSize);
            else
                c->decrypt_n(d, d, n / kBlockSize);
        };
    };
}

// Crypto++ is timed through its block interface for one block and through
// ECB for arrays, as a caller would use it.
template <typename Cipher, std::size_t kKeySize>
auto CryptoppBlock(bool enc) {
    return [enc] {
        return [enc](std::uint8_t* b, const std::uint8_t* k) {
            if (enc) {
                typename Cipher::Encryption c(k, kKeySize);
                c.ProcessBlock(b);
            } else {
                typename Cipher::Decryption c(k, kKeySize);
                c.ProcessBlock(b);
            }
        };
    };
}

template <typename Cipher, std::size_t kKeySize>
auto CryptoppEcb(bool enc) {
    return [enc] {
        return [enc](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            if (enc) {
                typename CryptoPP::ECB_Mode<Cipher>::Encryption c(k, kKeySize);
                c.ProcessData(d, d, n);
            } else {
                typename CryptoPP::ECB_Mode<Cipher>::Decryption c(k, kKeySize);
                c.ProcessData(d, d, n);
            }
        };
    };
}

// The context type that a BearSSL init function fills.
template <typename Context, typename... Rest>
Context ContextOf(void (*)(Context*, Rest...));

// BearSSL offers DES and AES only in CBC (and CTR): with a zero IV, CBC on one
// block is ECB, and on an array it costs what ECB costs. The init and run
// functions of both directions name one of its implementations.
template <auto kEncInit, auto kEncRun, auto kDecInit, auto kDecRun, std::size_t kKeySize>
auto BearsslCbc(bool enc) {
    return [enc] {
        return [enc](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            std::uint8_t iv[16] = {};
            if (enc) {
                decltype(ContextOf(kEncInit)) ctx;
                kEncInit(&ctx, k, kKeySize);
                kEncRun(&ctx, iv, d, n);
            } else {
                decltype(ContextOf(kDecInit)) ctx;
                kDecInit(&ctx, k, kKeySize);
                kDecRun(&ctx, iv, d, n);
            }
        };
    };
}

// The Botan and Crypto++ peers of a 64-bit block cipher (DES, IDEA): one block
// and arrays, each in the direction `enc`.
template <typename CryptoppCipher, std::size_t kKeySize>
void AddBotanAndCryptopp(const char* botan_name, bool enc, const std::string& block_name,
                         const std::string& array_name) {
    AddBlockAndArray<8>(block_name, array_name, "botan", BotanEcb<8, kKeySize>(botan_name, enc));
    AddBlock(block_name + "/cryptopp", 8, CryptoppBlock<CryptoppCipher, kKeySize>(enc));
    AddArray(array_name + "/cryptopp", kArrayBytes, CryptoppEcb<CryptoppCipher, kKeySize>(enc));
}

// ---- DES -------------------------------------------------------------------

void RegisterDes() {
    AddKalvexBlockCipher<EncodeDES, DecodeDES, EncodeArrayDES, DecodeArrayDES, 7>("DES");

    // OpenSSL: the low-level DES (its fastest DES path; EVP adds a fetch).
    for (const bool enc : {true, false}) {
        const int mode = enc ? DES_ENCRYPT : DES_DECRYPT;
        AddBlock(std::string(enc ? "EncodeDES" : "DecodeDES") + "/openssl", 8, [mode] {
            return [mode](std::uint8_t* b, const std::uint8_t* k) {
                DES_key_schedule ks;
                DES_set_key_unchecked(
                    reinterpret_cast<const_DES_cblock*>(const_cast<std::uint8_t*>(k)), &ks);
                DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(b),
                                reinterpret_cast<DES_cblock*>(b), &ks, mode);
            };
        });
        AddArray(std::string(enc ? "EncodeArrayDES" : "DecodeArrayDES") + "/openssl", kArrayBytes,
                 [mode] {
                     return [mode](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
                         DES_key_schedule ks;
                         DES_set_key_unchecked(
                             reinterpret_cast<const_DES_cblock*>(const_cast<std::uint8_t*>(k)),
                             &ks);
                         for (std::size_t i = 0; i + 8 <= n; i += 8) {
                             DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(d + i),
                                             reinterpret_cast<DES_cblock*>(d + i), &ks, mode);
                         }
                     };
                 });
    }

    // Botan, Crypto++, Nettle, BearSSL.
    for (const bool enc : {true, false}) {
        const std::string block_name = enc ? "EncodeDES" : "DecodeDES";
        const std::string array_name = enc ? "EncodeArrayDES" : "DecodeArrayDES";
        AddBotanAndCryptopp<CryptoPP::DES, 8>("DES", enc, block_name, array_name);
        AddBlockAndArray<8>(block_name, array_name, "nettle", [enc] {
            return [enc](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
                des_ctx ctx;
                des_set_key(&ctx, k);
                if (enc)
                    des_encrypt(&ctx, n, d, d);
                else
                    des_decrypt(&ctx, n, d, d);
            };
        });
        AddBlockAndArray<8>(block_name, array_name, "bearssl",
                            BearsslCbc<br_des_tab_cbcenc_init, br_des_tab_cbcenc_run,
                                       br_des_tab_cbcdec_init, br_des_tab_cbcdec_run, 8>(enc));
    }
}

// ---- IDEA ------------------------------------------------------------------
// Our IDEA key schedule is this library's own, the peers' the standard one;
// the work per call is the same.

void RegisterIdea() {
    AddKalvexBlockCipher<EncodeIdea, DecodeIdea, EncodeArrayIdea, DecodeArrayIdea, 15>("Idea");
    for (const bool enc : {true, false}) {
        const std::string block_name = enc ? "EncodeIdea" : "DecodeIdea";
        const std::string array_name = enc ? "EncodeArrayIdea" : "DecodeArrayIdea";
        AddBotanAndCryptopp<CryptoPP::IDEA, 16>("IDEA", enc, block_name, array_name);
    }
}

// ---- RC4 -------------------------------------------------------------------

void RegisterRc4() {
    // Key setup alone: the 256-byte state is the output.
    AddBlock("MakeRC4Key/kalvex", 256, [] {
        return [](std::uint8_t* s, const std::uint8_t* k) { MakeRC4Key(s, 255, k, 15, 16); };
    });
    AddBlock("MakeRC4Key/openssl", 256, [] {
        return [](std::uint8_t* s, const std::uint8_t* k) {
            RC4_KEY key;
            RC4_set_key(&key, 16, k);
            std::memcpy(s, &key, 8);  // consume the state (x, y and the first words)
        };
    });
    AddBlock("MakeRC4Key/botan", 256, [] {
        std::shared_ptr<Botan::StreamCipher> c(Botan::StreamCipher::create_or_throw("RC4"));
        return [c](std::uint8_t* s, const std::uint8_t* k) {
            c->set_key(k, 16);
            c->cipher1(s, 1);
        };
    });
    AddBlock("MakeRC4Key/cryptopp", 256, [] {
        return [](std::uint8_t* s, const std::uint8_t* k) {
            CryptoPP::Weak::ARC4 c(k, 16);
            c.ProcessData(s, s, 1);
        };
    });
    AddBlock("MakeRC4Key/nettle", 256, [] {
        return [](std::uint8_t* s, const std::uint8_t* k) {
            arcfour_ctx ctx;
            arcfour_set_key(&ctx, 16, k);
            std::memcpy(s, ctx.S, 8);
        };
    });

    // Key setup and a 64 KiB stream.
    AddArray("CodeRC4/kalvex", kArrayBytes, [] { return kKalvexCodeRc4; });
    AddArray("CodeRC4/openssl", kArrayBytes, [] {
        return [](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            RC4_KEY key;
            RC4_set_key(&key, 16, k);
            RC4(&key, n, d, d);
        };
    });
    AddArray("CodeRC4/botan", kArrayBytes, [] {
        std::shared_ptr<Botan::StreamCipher> c(Botan::StreamCipher::create_or_throw("RC4"));
        return [c](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            c->set_key(k, 16);
            c->cipher1(d, n);
        };
    });
    AddArray("CodeRC4/cryptopp", kArrayBytes, [] {
        return [](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            CryptoPP::Weak::ARC4 c(k, 16);
            c.ProcessData(d, d, n);
        };
    });
    AddArray("CodeRC4/nettle", kArrayBytes, [] {
        return [](std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
            arcfour_ctx ctx;
            arcfour_set_key(&ctx, 16, k);
            arcfour_crypt(&ctx, n, d, d);
        };
    });
}

// ---- AES -------------------------------------------------------------------

// OpenSSL's EVP AES-128-ECB (AES-NI), a context kept across calls and
// re-keyed on each.
class EvpAesEcb {
  public:
    explicit EvpAesEcb(bool enc)
        : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free),
          cipher_(EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr), EVP_CIPHER_free) {
        EVP_CipherInit_ex(ctx_.get(), cipher_.get(), nullptr, nullptr, nullptr, enc ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    }
    void Code(std::uint8_t* data, std::size_t n, const std::uint8_t* k) const {
        int len = 0;
        EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, k, nullptr, -1);
        EVP_CipherUpdate(ctx_.get(), data, &len, data, static_cast<int>(n));
    }

  private:
    std::shared_ptr<EVP_CIPHER_CTX> ctx_;
    std::shared_ptr<EVP_CIPHER> cipher_;
};

void RegisterAes() {
    AddKalvexBlock<EncodeAes, 16, 15>("EncodeAes");
    AddKalvexBlock<DecodeAes, 16, 15>("DecodeAes");
    for (const bool enc : {true, false}) {
        const std::string name = enc ? "EncodeAes" : "DecodeAes";
        // OpenSSL's low-level AES (tables or bit-sliced assembly, no AES-NI)
        // and EVP (AES-NI), re-keying a context kept across calls.
        AddBlock(name + "/openssl", 16, [enc] {
            return [enc](std::uint8_t* b, const std::uint8_t* k) {
                AES_KEY key;
                if (enc) {
                    AES_set_encrypt_key(k, 128, &key);
                    AES_encrypt(b, b, &key);
                } else {
                    AES_set_decrypt_key(k, 128, &key);
                    AES_decrypt(b, b, &key);
                }
            };
        });
        AddBlock(name + "/openssl-evp", 16, [enc] {
            const EvpAesEcb evp(enc);
            return [evp](std::uint8_t* b, const std::uint8_t* k) { evp.Code(b, 16, k); };
        });
        AddBlockThroughArray<16>(name + "/botan", BotanEcb<16, 16>("AES-128", enc));
        AddBlock(name + "/cryptopp", 16, CryptoppBlock<CryptoPP::AES, 16>(enc));
        AddBlock(name + "/nettle", 16, [enc] {
            return [enc](std::uint8_t* b, const std::uint8_t* k) {
                aes128_ctx ctx;
                if (enc) {
                    aes128_set_encrypt_key(&ctx, k);
                    aes128_encrypt(&ctx, 16, b, b);
                } else {
                    aes128_set_decrypt_key(&ctx, k);
                    aes128_decrypt(&ctx, 16, b, b);
                }
            };
        });
        if (br_aes_x86ni_cbcenc_get_vtable() != nullptr) {
            AddBlockThroughArray<16>(
                name + "/bearssl",
                BearsslCbc<br_aes_x86ni_cbcenc_init, br_aes_x86ni_cbcenc_run,
                           br_aes_x86ni_cbcdec_init, br_aes_x86ni_cbcdec_run, 16>(enc));
        }
        // BearSSL's constant-time bit-sliced AES in 64-bit words: the peer of
        // our bit-sliced path, which scripts/bench.sh runs with
        // KALVEX_CLEAR_CPU=aesni,ssse3.
        AddBlockThroughArray<16>(
            name + "/bearssl-ct64",
            BearsslCbc<br_aes_ct64_cbcenc_init, br_aes_ct64_cbcenc_run, br_aes_ct64_cbcdec_init,
                       br_aes_ct64_cbcdec_run, 16>(enc));
    }
}

// ---- AES over whole buffers: the internal bulk call ------------------------
// "BulkEncodeAes/<bytes>/kalvex" is the bulk call (one key expansion, the
// chosen array backend); "kalvex-blocks" the single-block export on each
// block (what a caller of the exports alone does); "openssl-evp" OpenSSL's
// AES-128-ECB on the same buffer. A fresh key on every call.

void RegisterBulkAes() {
    for (const std::size_t n : {std::size_t{1024}, kArrayBytes}) {
        for (const bool enc : {true, false}) {
            const std::string name =
                std::string(enc ? "BulkEncodeAes/" : "BulkDecodeAes/") + std::to_string(n);
            AddArray(name + "/kalvex", n,
                     [enc] { return enc ? kalvex_bulk_aes_encrypt : kalvex_bulk_aes_decrypt; });
            AddArray(name + "/kalvex-blocks", n, [enc] {
                return [enc](std::uint8_t* d, std::size_t len, const std::uint8_t* k) {
                    for (std::size_t i = 0; i + 16 <= len; i += 16) {
                        (enc ? EncodeAes : DecodeAes)(d + i, 15, k, 15);
                    }
                };
            });
            AddArray(name + "/openssl-evp", n, [enc] {
                const EvpAesEcb evp(enc);
                return [evp](std::uint8_t* d, std::size_t len, const std::uint8_t* k) {
                    evp.Code(d, len, k);
                };
            });
        }
    }
}

// ---- the chosen backends against the fallbacks at small sizes ---------------
// "chosen" is the export (whatever backend it picks); "fallback" does the
// export's work with the family's fallback backend (the last of its list).

template <kalvex::des::Direction kDirection>
void FallbackArrayDes(std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
    const auto& fallback = kalvex::des::kArrayBackendList.back();
    (kDirection == kalvex::des::Direction::kEncrypt ? fallback.encrypt : fallback.decrypt)(
        d, n / 8, kalvex::des::Key(k, 8));
}

// make_table's `encrypt` argument.
constexpr bool kEncryptionTable = true;
constexpr bool kDecryptionTable = false;

template <bool kEncrypt>
void FallbackArrayIdea(std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
    const auto& fallback = kalvex::idea::kBackendList.back();
    kalvex::idea::SubkeyTable table;
    fallback.make_table(kalvex::idea::Key(k, 16), table, kEncrypt);
    fallback.blocks(d, n / 8, table);
    benchmark::DoNotOptimize(table);
}

void FallbackCodeRc4(std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
    const auto& fallback = kalvex::rc4::kBackendList.back();
    std::array<std::uint8_t, 256> s;
    fallback.make_key(s, std::span<const std::uint8_t>(k, 16));
    kalvex::rc4::Position position;
    fallback.code(std::span<std::uint8_t>(d, n), s, position);
}

// The AES array list's fallback over the buffer's whole blocks.
template <bool kEncrypt>
void FallbackArrayAes(std::uint8_t* d, std::size_t n, const std::uint8_t* k) {
    const auto& fallback = kalvex::aes::kArrayBackendList.back();
    (kEncrypt ? fallback.encrypt : fallback.decrypt)(d, n / 16, kalvex::aes::Key(k, 16));
}

void RegisterSmall() {
    for (const std::size_t n : {8, 64, 512, 1024, 4096}) {
        const std::string size = "/" + std::to_string(n);
        auto add = [&](const std::string& workload, auto chosen, auto fallback) {
            AddArray("small/" + workload + size + "/chosen", n, [chosen] { return chosen; });
            AddArray("small/" + workload + size + "/fallback", n, [fallback] { return fallback; });
        };
        add("EncodeArrayDES", ArrayExportCall(EncodeArrayDES, 7),
            FallbackArrayDes<kalvex::des::Direction::kEncrypt>);
        add("DecodeArrayDES", ArrayExportCall(DecodeArrayDES, 7),
            FallbackArrayDes<kalvex::des::Direction::kDecrypt>);
        add("EncodeArrayIdea", ArrayExportCall(EncodeArrayIdea, 15),
            FallbackArrayIdea<kEncryptionTable>);
        add("DecodeArrayIdea", ArrayExportCall(DecodeArrayIdea, 15),
            FallbackArrayIdea<kDecryptionTable>);
        add("CodeRC4", kKalvexCodeRc4, FallbackCodeRc4);
        // AES has no array export: the bulk call (the AES array list's
        // choice) on the buffer's whole blocks, from one block up.
        if (n >= 16) {
            add("BulkEncodeAes", kalvex_bulk_aes_encrypt, FallbackArrayAes<true>);
            add("BulkDecodeAes", kalvex_bulk_aes_decrypt, FallbackArrayAes<false>);
        }
    }
}

// ---- thread scaling ----------------------------------------------------------

void RegisterThreads() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> counts;
    for (int t = 1; t < cores; t *= 2) counts.push_back(t);
    if (cores >= 1) counts.push_back(cores);
    auto add = [&](const std::string& workload, auto fn) {
        auto* b = benchmark::RegisterBenchmark(
            ("threads/" + workload).c_str(),
            [fn](benchmark::State& state) { RunArray(state, kArrayBytes, fn); });
        for (int t : counts) b->Threads(t);
        b->UseRealTime();
    };
    add("EncodeArrayDES", ArrayExportCall(EncodeArrayDES, 7));
    add("DecodeArrayDES", ArrayExportCall(DecodeArrayDES, 7));
    add("EncodeArrayIdea", ArrayExportCall(EncodeArrayIdea, 15));
    add("DecodeArrayIdea", ArrayExportCall(DecodeArrayIdea, 15));
}

// ---- kalvex identify -------------------------------------------------------------

// 1,000 candidate 16-byte keys, each tried with DES, IDEA, AES and RC4 (4,000
// candidates), over a 4 KiB sample: text coded with AES under the last key
// (one match), and random bytes (none).
void RegisterIdentify() {
    std::mt19937_64 rng(23);
    static std::vector<std::vector<std::uint8_t>> keys(1000, std::vector<std::uint8_t>(16));
    for (auto& key : keys) {
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    }
    static std::vector<std::span<const std::uint8_t>> spans(keys.begin(), keys.end());
    static std::vector<std::uint8_t> text(4096);
    const std::string line =
        "Invoice 20031; Customer: Jensen; amount 1,204.50 EUR; due 2003-04-01.\n";
    for (std::size_t k = 0; k < text.size(); ++k) {
        text[k] = static_cast<std::uint8_t>(line[k % line.size()]);
    }
    for (std::size_t at = 0; at < text.size(); at += 16) {
        EncodeAes(text.data() + at, 15, keys.back().data(), 15);
    }
    static const std::vector<std::uint8_t> noise = RandomBytes(4096, 24);
    auto add = [](const char* name, const std::vector<std::uint8_t>* data, std::size_t expected) {
        benchmark::RegisterBenchmark(name, [data, expected](benchmark::State& state) {
            for (auto _ : state) {
                const auto matches = kalvex::identify::Identify(*data, spans, 4096);
                if (matches.size() != expected) {
                    state.SkipWithError("wrong matches");
                }
                benchmark::DoNotOptimize(matches.data());
            }
        })->Unit(benchmark::kMillisecond);
    };
    add("identify/1000-keys/match", &text, 1);
    add("identify/1000-keys/none", &noise, 0);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterDes();
    RegisterIdea();
    RegisterRc4();
    RegisterAes();
    RegisterBulkAes();
    RegisterSmall();
    RegisterThreads();
    RegisterIdentify();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf(
        "AES backend: %s, DES backends: %s (block), %s (array), IDEA backend: %s, "
        "RC4 backend: %s\n",
        kalvex::common::FirstSupported<kalvex::aes::kBackendList>().name,
        kalvex::common::FirstSupported<kalvex::des::kBlockBackendList>().name,
        kalvex::common::FirstSupported<kalvex::des::kArrayBackendList>().name,
        kalvex::common::FirstSupported<kalvex::idea::kBackendList>().name,
        kalvex::common::FirstSupported<kalvex::rc4::kBackendList>().name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
