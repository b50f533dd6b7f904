// SPDX-License-Identifier: MIT
// Nothing of a secret outlives an export: each export runs on a painted stack
// of the test's own, once with each of two secrets (key, data, or the RC4
// state and the IDEA table built from the key), and the two runs must leave
// the same bytes below the caller's stack pointer and the same values in
// every register the caller does not preserve (the general ones and all the
// vector and mask registers the CPU has). Any difference is a byte that
// depends on the secret and was left behind: on the stack, a later call or a
// signal frame can read it; in a register, a context switch or a spill copies
// it somewhere else.
//
// Every export runs at sizes that reach every path of its backends (single
// blocks, array tails, whole bit-sliced and vector batches, 4 KiB), under
// each CPU feature set that makes a different backend the chosen one, and at
// every alignment of the stack modulo 64 that the ABI allows: a frame that
// realigns its stack to 32 or 64 bytes lies deeper at one than at another,
// and a stack burn must reach its spills at each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aes/aes_backends.hpp"
#include "bulk/kalvex_bulk.h"
#include "common/clear_registers.hpp"
#include "common/cpu_features.hpp"
#include "des/des_backends.hpp"
#include "idea/idea_backends.hpp"
#include "kalvex.h"
#include "rc4/rc4_backends.hpp"
#include "residue_call.hpp"
#include "residue_exports.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using kalvex::common::CpuFeatures;

constexpr std::size_t kStackSize = 256 * 1024;
// The stack's top at each 16-byte alignment modulo 64 (the ABI keeps it
// 16-byte aligned at a call).
constexpr std::size_t kStackShifts[] = {0, 16, 32, 48};
constexpr std::size_t kMaxData = 5120 + 64;

// The buffers the exports work on: at the same addresses in both runs, so
// that pointers left in registers or on the stack compare equal.
struct Buffers {
    std::array<std::uint8_t, 256> key{};
    alignas(64) std::array<std::uint8_t, kMaxData> data{};
    std::array<std::uint8_t, 256> rc4_state{};
    std::array<std::uint16_t, 52> idea_table{};
    kalvex_bulk_rc4 rc4_stream{};
};

std::uint64_t Next(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

void Fill(std::span<std::uint8_t> bytes, std::uint64_t seed) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Next(seed) >> 24);
}

using Export = ResidueExport;

// The calls of the library's bulk interface (bulk/kalvex_bulk.h), checked as
// the exports are.
// A block call (`blocks` names it) codes `len` bytes of the data.
enum class Bulk { kNone, kBlocks, kRc4Init, kRc4Code };
using BulkBlocks = void (*)(std::uint8_t*, std::size_t, const std::uint8_t*);

struct Case {
    std::string name;
    Export what;
    std::int32_t len;         // bytes for the array exports and CodeRC4, KeyLen for MakeRC4Key
    std::int32_t key_high;    // below the cipher's key size: the zero-padded copy
    Bulk bulk = Bulk::kNone;  // a bulk call in place of the export
    BulkBlocks blocks = nullptr;
};

// Array lengths: one block, a few (the table code's tail), a vector batch of
// IDEA plus a tail, the longest DES table tail and the shortest bit-sliced
// one (31 and 32 blocks), a bit-sliced batch of 128 (SSE2) and 256 (AVX2)
// blocks with and without tails, 4 KiB plus a partial block (one batch of
// 512 blocks, AVX-512), and one such batch with a table tail and with a
// bit-sliced tail.
constexpr std::int32_t kArrayLengths[] = {8,    24,   136,  248,      256,  1024,
                                          1032, 2048, 2104, 4096 + 7, 4160, 5120};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"EncodeDES", Export::kEncodeDES, 0, 7},
        {"EncodeDES_short_key", Export::kEncodeDES, 0, 3},
        {"DecodeDES", Export::kDecodeDES, 0, 7},
        {"MakeIdeaKey_encrypt", Export::kMakeIdeaKeyEncrypt, 0, 15},
        {"MakeIdeaKey_decrypt", Export::kMakeIdeaKeyDecrypt, 0, 15},
        {"IdeaBlock", Export::kIdeaBlock, 0, 15},
        {"EncodeIdea", Export::kEncodeIdea, 0, 15},
        {"EncodeIdea_short_key", Export::kEncodeIdea, 0, 5},
        {"DecodeIdea", Export::kDecodeIdea, 0, 15},
        {"MakeRC4Key_5", Export::kMakeRC4Key, 5, 4},
        {"MakeRC4Key_16", Export::kMakeRC4Key, 16, 15},
        {"MakeRC4Key_256", Export::kMakeRC4Key, 256, 255},
        {"MakeRC4Key_short_key", Export::kMakeRC4Key, 40, 9},
        {"CodeRC4_1", Export::kCodeRC4, 1, 15},
        {"CodeRC4_17", Export::kCodeRC4, 17, 15},
        {"CodeRC4_4096", Export::kCodeRC4, 4096, 15},
        {"EncodeAes", Export::kEncodeAes, 0, 15},
        {"EncodeAes_short_key", Export::kEncodeAes, 0, 9},
        {"DecodeAes", Export::kDecodeAes, 0, 15},
    };
    const struct {
        const char* name;
        Export what;
        std::int32_t key_high;
    } arrays[] = {{"EncodeArrayDES", Export::kEncodeArrayDES, 7},
                  {"DecodeArrayDES", Export::kDecodeArrayDES, 7},
                  {"EncodeArrayIdea", Export::kEncodeArrayIdea, 15},
                  {"DecodeArrayIdea", Export::kDecodeArrayIdea, 15}};
    for (const auto& a : arrays) {
        for (std::int32_t len : kArrayLengths) {
            cases.push_back(
                {std::string(a.name) + "_" + std::to_string(len), a.what, len, a.key_high});
        }
    }
    const struct {
        const char* name;
        Bulk bulk;
        BulkBlocks blocks;
    } bulk_calls[] = {{"bulk_des_encrypt", Bulk::kBlocks, kalvex_bulk_des_encrypt},
                      {"bulk_des_decrypt", Bulk::kBlocks, kalvex_bulk_des_decrypt},
                      {"bulk_idea_encrypt", Bulk::kBlocks, kalvex_bulk_idea_encrypt},
                      {"bulk_idea_decrypt", Bulk::kBlocks, kalvex_bulk_idea_decrypt},
                      {"bulk_aes_encrypt", Bulk::kBlocks, kalvex_bulk_aes_encrypt},
                      {"bulk_aes_decrypt", Bulk::kBlocks, kalvex_bulk_aes_decrypt},
                      {"bulk_rc4_code", Bulk::kRc4Code, nullptr}};
    for (const auto& b : bulk_calls) {
        for (std::int32_t len : {16, 136, 1032, 4096 + 7, 5120}) {
            cases.push_back({std::string(b.name) + "_" + std::to_string(len), Export::kEncodeDES,
                             len, 15, b.bulk, b.blocks});
        }
    }
    cases.push_back({"bulk_rc4_init_16", Export::kEncodeDES, 16, 15, Bulk::kRc4Init});
    cases.push_back({"bulk_rc4_init_256", Export::kEncodeDES, 256, 255, Bulk::kRc4Init});
    return cases;
}

std::uintptr_t Arg(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t Arg(std::int32_t v) { return static_cast<std::uint32_t>(v); }

std::uintptr_t Arg(std::size_t v) { return v; }

// `call` set to run `function` with `args`, the other argument slots zero.
template <typename... Args>
void SetCall(ResidueCall& call, void* function, Args... args) {
    call.function = function;
    const std::uintptr_t values[] = {Arg(args)...};
    std::fill(std::begin(call.arguments), std::end(call.arguments), 0);
    std::copy(std::begin(values), std::end(values), call.arguments);
}

// The bulk call of `c` on `b`: the data, `len` bytes of it, and the key; the
// RC4 stream set up from the key on the test's normal stack.
[[maybe_unused]] void PrepareBulk(const Case& c, Buffers& b, ResidueCall& call) {
    auto set = [&](auto function, auto... args) {
        SetCall(call, reinterpret_cast<void*>(function), args...);
    };
    const auto len = static_cast<std::size_t>(c.len);
    switch (c.bulk) {
        case Bulk::kNone:
            return;
        case Bulk::kBlocks:
            return set(c.blocks, b.data.data(), len, b.key.data());
        case Bulk::kRc4Init:
            return set(kalvex_bulk_rc4_init, &b.rc4_stream, b.key.data(), len);
        case Bulk::kRc4Code:
            kalvex_bulk_rc4_init(&b.rc4_stream, b.key.data(), 16);
            return set(kalvex_bulk_rc4_code, &b.rc4_stream, b.data.data(), len);
    }
}

// The call of `c` on `b`, with the secret-dependent inputs (an RC4 state, an
// IDEA table) prepared on the test's normal stack.
[[maybe_unused]] void Prepare(const Case& c, Buffers& b, ResidueCall& call) {
    if (c.bulk != Bulk::kNone) return PrepareBulk(c, b, call);
    const std::int32_t data_high = static_cast<std::int32_t>(kMaxData) - 1;
    auto set = [&](auto... args) {
        SetCall(call, reinterpret_cast<void*>(ResidueFunction(c.what)), args...);
    };
    switch (c.what) {
        case Export::kEncodeDES:
        case Export::kDecodeDES:
        case Export::kEncodeIdea:
        case Export::kDecodeIdea:
            return set(b.data.data(), 7, b.key.data(), c.key_high);
        case Export::kEncodeAes:
        case Export::kDecodeAes:
            return set(b.data.data(), 15, b.key.data(), c.key_high);
        case Export::kEncodeArrayDES:
        case Export::kDecodeArrayDES:
        case Export::kEncodeArrayIdea:
        case Export::kDecodeArrayIdea:
            return set(b.data.data(), data_high, b.key.data(), c.key_high, c.len);
        case Export::kMakeIdeaKeyEncrypt:
        case Export::kMakeIdeaKeyDecrypt:
            return set(b.key.data(), c.key_high, b.idea_table.data(), 51,
                       c.what == Export::kMakeIdeaKeyEncrypt ? 1 : 0);
        case Export::kIdeaBlock:
            MakeIdeaKey(b.key.data(), 15, b.idea_table.data(), 51, 1);
            return set(b.data.data(), 7, b.idea_table.data(), 51);
        case Export::kMakeRC4Key:
            return set(b.rc4_state.data(), 255, b.key.data(), c.key_high, c.len);
        case Export::kCodeRC4:
            MakeRC4Key(b.rc4_state.data(), 255, b.key.data(), 15, 16);
            return set(b.data.data(), data_high, c.len, b.rc4_state.data(), 255);
    }
}

// What one run leaves: the painted stack and the registers after return.
struct Leftovers {
    std::vector<std::uint8_t> stack;
    std::uint64_t gpr[9];
    std::uint8_t vector[32][64];
    std::uint64_t mask[8];
};

// How much of the vector state this CPU and OS have: 2 with AVX-512BW (zmm0-31,
// k0-7), 1 with AVX (ymm0-15), else 0 (xmm0-15).
std::uint64_t VectorLevel() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 27)) == 0) return 0;
    std::uint32_t xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((ecx & (1u << 28)) == 0 || (xcr0_low & 0x6) != 0x6) return 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 16)) &&
        (ebx & (1u << 30)) && (xcr0_low & 0xE6) == 0xE6) {
        return 2;
    }
    return 1;
#else
    return 0;
#endif
}

class PaintedStack {
  public:
    PaintedStack() : memory_(new std::uint8_t[kStackSize + 64]) {
        base_ = memory_.get() + (64 - reinterpret_cast<std::uintptr_t>(memory_.get()) % 64);
        paint_.resize(kStackSize);
        Fill(paint_, 0x5eed5eed5eedull);
    }

    // The call with the stack's top `shift` bytes below the painted area's.
    Leftovers Run(ResidueCall call, std::size_t shift) {
        std::memcpy(base_, paint_.data(), kStackSize);
        call.stack_top = base_ + kStackSize - shift;
        call.vector_level = VectorLevel();
        RunOnStack(&call);
        Leftovers left;
        left.stack.assign(base_, base_ + kStackSize);
        std::memcpy(left.gpr, call.gpr, sizeof left.gpr);
        std::memcpy(left.vector, call.vector, sizeof left.vector);
        std::memcpy(left.mask, call.mask, sizeof left.mask);
        return left;
    }

    // Bytes below the top that the run wrote (its deepest write).
    std::size_t Depth(const Leftovers& left) const {
        for (std::size_t i = 0; i < kStackSize; ++i) {
            if (left.stack[i] != paint_[i]) return kStackSize - i;
        }
        return 0;
    }

  private:
    std::unique_ptr<std::uint8_t[]> memory_;
    std::uint8_t* base_;
    std::vector<std::uint8_t> paint_;
};

// Makes every family choose as on a CPU without the `cleared` features. The
// cached word is what every choice reads; setting it here stands for the
// detection on such a CPU.
void ForceFeatures(std::uint32_t cleared) {
    kalvex::common::detail::cached_features.store(0, std::memory_order_relaxed);
    const std::uint32_t detected = CpuFeatures();
    kalvex::common::detail::cached_features.store(
        (detected & ~cleared) | kalvex::common::detail::kFeaturesComputed,
        std::memory_order_relaxed);
}

// The backend each list chooses under the current feature word.
std::vector<std::string> ChosenNames() {
    return {
        std::string("aes ") + kalvex::common::FirstSupported<kalvex::aes::kBackendList>().name,
        std::string("aes array ") +
            kalvex::common::FirstSupported<kalvex::aes::kArrayBackendList>().name,
        std::string("des block ") +
            kalvex::common::FirstSupported<kalvex::des::kBlockBackendList>().name,
        std::string("des array ") +
            kalvex::common::FirstSupported<kalvex::des::kArrayBackendList>().name,
        std::string("idea ") + kalvex::common::FirstSupported<kalvex::idea::kBackendList>().name,
        std::string("rc4 ") + kalvex::common::FirstSupported<kalvex::rc4::kBackendList>().name};
}

[[maybe_unused]] std::string ChosenBackends() {
    std::string out;
    for (const std::string& name : ChosenNames()) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Feature sets to clear, a few as possible, under which between them every
// backend this machine can run is the chosen one: the subsets of the
// detected features, fewest first, each kept if it makes some list choose a
// backend no earlier set made it choose.
struct FeatureSet {
    std::string name;
    std::uint32_t cleared;
};

std::string FeatureSetName(std::uint32_t cleared) {
    if (cleared == 0) return "all_features";
    using namespace kalvex::common;
    // The KALVEX_CLEAR_CPU names of common/instruction_sets.txt.
    static const std::pair<const char*, std::uint32_t> kNames[] = {KALVEX_CPU_FEATURE_NAMES};
    std::ostringstream name;
    name << "without";
    for (const auto& [text, bit] : kNames) {
        if (cleared & bit) name << '_' << text;
        cleared &= ~bit;
    }
    if (cleared != 0) name << "_0x" << std::hex << cleared;
    return name.str();
}

std::vector<FeatureSet> FeatureSets() {
    ForceFeatures(0);
    const std::uint32_t detected = CpuFeatures();
    std::vector<std::uint32_t> bits;
    for (std::uint32_t bit = 1; bit != 0 && bit < kalvex::common::detail::kFeaturesComputed;
         bit <<= 1) {
        if (detected & bit) bits.push_back(bit);
    }
    std::vector<std::uint32_t> subsets;
    for (std::uint32_t pick = 0; pick < (1u << bits.size()); ++pick) {
        std::uint32_t cleared = 0;
        for (std::size_t k = 0; k < bits.size(); ++k) {
            if (pick & (1u << k)) cleared |= bits[k];
        }
        subsets.push_back(cleared);
    }
    std::stable_sort(subsets.begin(), subsets.end(), [](std::uint32_t x, std::uint32_t y) {
        return __builtin_popcount(x) < __builtin_popcount(y);
    });
    std::vector<FeatureSet> sets;
    std::vector<std::string> seen;
    for (std::uint32_t cleared : subsets) {
        ForceFeatures(cleared);
        bool adds = false;
        for (const std::string& name : ChosenNames()) {
            if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
                seen.push_back(name);
                adds = true;
            }
        }
        if (adds) sets.push_back({FeatureSetName(cleared), cleared});
    }
    ForceFeatures(0);
    return sets;
}

struct Param {
    FeatureSet features;
    Case c;
};

void PrintTo(const Param& p, std::ostream* out) { *out << p.features.name << ' ' << p.c.name; }

// One export's call of `p` with each of two secrets, at the stack alignment
// `shift`, and the comparison of what the two runs left.
[[maybe_unused]] void CheckNothingLeft(const Param& p, Buffers& buffers, PaintedStack& stack,
                                       std::size_t shift) {
    Leftovers left[2];
    for (int run = 0; run < 2; ++run) {
        Fill(buffers.key, 0x1111 + 0x1000u * static_cast<unsigned>(run));
        Fill(buffers.data, 0x2222 + 0x1000u * static_cast<unsigned>(run));
        ResidueCall call{};
        Prepare(p.c, buffers, call);
        // A first call: whatever happens once per process (lazy binding,
        // first-use work) is done before the runs that are compared.
        {
            ResidueCall warm = call;
            Buffers saved = buffers;
            PaintedStack{}.Run(warm, shift);
            buffers = saved;
        }
        left[run] = stack.Run(call, shift);
    }
    std::size_t stack_bytes = 0, residue_depth = 0;
    for (std::size_t i = 0; i < kStackSize; ++i) {
        if (left[0].stack[i] != left[1].stack[i]) {
            ++stack_bytes;
            residue_depth = std::max(residue_depth, kStackSize - i);
        }
    }
    std::ostringstream regs;
    std::size_t reg_bytes = 0;
    for (int r = 0; r < 9; ++r) {
        if (left[0].gpr[r] != left[1].gpr[r]) {
            regs << ' ' << kGprNames[r];
            reg_bytes += 8;
        }
    }
    const char* vector_name[] = {"xmm", "ymm", "zmm"};
    for (int v = 0; v < 32; ++v) {
        std::size_t differing = 0;
        for (int i = 0; i < 64; ++i) differing += left[0].vector[v][i] != left[1].vector[v][i];
        if (differing != 0) {
            regs << ' ' << vector_name[VectorLevel()] << v << '(' << differing << ')';
            reg_bytes += differing;
        }
    }
    for (int k = 0; k < 8; ++k) {
        if (left[0].mask[k] != left[1].mask[k]) {
            regs << " k" << k;
            reg_bytes += 8;
        }
    }
    const std::size_t depth = std::max(stack.Depth(left[0]), stack.Depth(left[1]));
    ::testing::Test::RecordProperty("stack_depth", static_cast<int>(depth));
    ::testing::Test::RecordProperty("stack_residue", static_cast<int>(stack_bytes));
    ::testing::Test::RecordProperty("residue_depth", static_cast<int>(residue_depth));
    ::testing::Test::RecordProperty("register_residue", static_cast<int>(reg_bytes));
    ASSERT_LT(depth, kStackSize - 4096) << "the painted stack is too small for this call";
    EXPECT_EQ(stack_bytes, 0u) << p.c.name << " [" << ChosenBackends() << "]: " << stack_bytes
                               << " secret-dependent bytes left in the " << depth
                               << " bytes of stack the call used, the deepest " << residue_depth
                               << " bytes below the caller";
    EXPECT_EQ(reg_bytes, 0u) << p.c.name << " [" << ChosenBackends()
                             << "]: secret-dependent register bytes left in" << regs.str();
}

class Residue : public ::testing::TestWithParam<Param> {
  protected:
    void TearDown() override { ForceFeatures(0); }
};

TEST_P(Residue, NothingOfTheSecretIsLeft) {
#if !defined(__x86_64__) || !defined(__linux__)
    GTEST_SKIP() << "the painted-stack call is written for x86-64 Linux";
#elif !KALVEX_CLEANS_EXPORTS
    GTEST_SKIP() << "this compiler cannot zero the general registers on return (no "
                    "zero_call_used_regs)";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps its own records on the stack";
#else
    const Param& p = GetParam();
    ForceFeatures(p.features.cleared);
    auto buffers = std::make_unique<Buffers>();
    PaintedStack stack;
    for (std::size_t shift : kStackShifts) {
        SCOPED_TRACE(::testing::Message()
                     << "stack top " << shift << " bytes below a 64-byte boundary");
        CheckNothingLeft(p, *buffers, stack, shift);
    }
#endif
}

std::vector<Param> Params() {
    std::vector<Param> params;
    for (const FeatureSet& f : FeatureSets()) {
        for (const Case& c : Cases()) params.push_back({f, c});
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Exports, Residue, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& param_info) {
                             return std::string(param_info.param.features.name) + "_" +
                                    param_info.param.c.name;
                         });

}  // namespace
