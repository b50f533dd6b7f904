// SPDX-License-Identifier: MIT
// DES S-boxes as boolean circuits, for bit-sliced evaluation.
//
// In a bit-sliced implementation a "word" holds one bit of many independent
// blocks, so an S-box cannot be a table look-up: it is evaluated as a circuit
// of AND, OR, XOR and NOT on whole words. The circuits below are M. Kwan's
// published gate-count-reduced expressions of the eight DES S-boxes (1998).
//
// Each circuit is written as a list of gates: gate n (counted from 1) is one
// token, "~y" or "y&z", "y|z", "y^z", where an operand a1..a6 is the S-box
// input bit b1..b6 (a1 = b1, the top bit of the 6-bit group) and xm is the
// result of gate m. `outputs` names the gates that give output bits 1..4
// (output 1 is the top bit of the 4-bit value). The strings are parsed at
// compile time, and every circuit is checked against the published S-box on
// all 64 inputs, so a circuit that compiles is a correct one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "des/des_tables.hpp"

namespace kalvex::des::bitsliced {

// Published tables and gate lists, laid out as they are published.
// clang-format off

struct SboxCircuitText {
    std::array<std::uint8_t, 4> outputs;
    std::string_view gates;
};

inline constexpr std::array<SboxCircuitText, 8> kSboxCircuitTexts = {{
    // S1: 63 gates; outputs 1..4 are gates 37, 51, 63, 22.
    {{37, 51, 63, 22},
     "~a4 ~a1 a4^a3 x3^x2 a3|x2 x5&x1 a6|x6 x4^x7 x1|x2 a6&x9 "
     "x7^x10 a2|x11 x8^x12 x9^x13 a6|x14 x1^x15 ~x14 x17&x3 a2|x18 x16^x19 "
     "a5|x20 x13^x21 a3|x4 ~x23 a6|x24 x6^x25 x1&x8 a2|x27 x26^x28 x1|x8 "
     "x30^x6 x5&x14 x32^x8 a2&x33 x31^x34 a5|x35 x29^x36 a3&x10 x38|x4 a3&x33 "
     "x40^x25 a2|x41 x39^x42 a3|x26 x44^x14 a1|x8 x46^x20 a2|x47 x45^x48 a5&x49 "
     "x43^x50 x8^x40 a3^x11 x53&x5 a2|x54 x52^x55 a6|x4 x57^x38 x13&x56 a2&x59 "
     "x58^x60 a5&x61 x56^x62",
    },
    // S2: 56 gates; outputs 1..4 are gates 46, 17, 37, 56.
    {{46, 17, 37, 56},
     "~a5 ~a1 a5^a6 x3^x2 x4^a2 a6|x1 x6|x2 a2&x7 a6^x8 a3&x9 "
     "x5^x10 a2&x9 a5^x6 a3|x13 x12^x14 a4&x15 x11^x16 a5|a1 a6|x18 x13^x19 "
     "x20^a2 a6|x4 x22&x17 a3|x23 x21^x24 a6|x2 a5&x2 a2|x27 x26^x28 x3^x27 "
     "x2^x19 a2&x31 x30^x32 a3&x33 x29^x34 a4|x35 x25^x36 x21&x32 x38^x5 a1|x15 "
     "x40^x13 a3|x41 x39^x42 x28|x41 a4&x44 x43^x45 x19&x21 x47^x26 a2&x33 x49^x21 "
     "a3&x50 x48^x51 x18&x28 x53&x50 a4|x54 x52^x55",
    },
    // S3: 57 gates; outputs 1..4 are gates 34, 57, 48, 20.
    {{34, 57, 48, 20},
     "~a5 ~a6 a5&a3 x3^a6 a4&x1 x4^x5 x6^a2 a3&x1 a5^x2 a4|x9 "
     "x8^x10 x7&x11 a5^x11 x13|x7 a4&x14 x12^x15 a2&x16 x11^x17 a1&x18 x7^x19 "
     "a3^a4 x21^x9 x2|x4 x23^x8 a2|x24 x22^x25 a6^x23 x27|a4 a3^x15 x29|x5 "
     "a2|x30 x28^x31 a1|x32 x26^x33 a3^x9 x35|x5 x4|x29 x37^a4 a2|x38 x36^x39 "
     "a6&x11 x41|x6 x34^x38 x43^x41 a2&x44 x42^x45 a1|x46 x40^x47 x2|x38 x49^x13 "
     "x27^x28 a2|x51 x50^x52 x12&x23 x54&x52 a1|x55 x53^x56",
    },
    // S4: 42 gates; outputs 1..4 are gates 27, 24, 42, 40.
    {{27, 24, 42, 40},
     "~a1 ~a3 a1|a3 a5&x3 x1^x4 a2|a3 x5^x6 a1&a5 x8^x3 a2&x9 "
     "a5^x10 a4&x11 x7^x12 x2^x4 a2&x14 x9^x15 x5&x14 a5^x2 a2|x18 x17^x19 "
     "a4|x20 x16^x21 a6&x22 x13^x23 ~x13 a6|x22 x25^x26 a2&x11 x28^x17 a3^x10 "
     "x30^x19 a4&x31 x29^x32 x25^x33 a2&x34 x24^x35 a4|x34 x36^x37 a6&x38 x33^x39 "
     "x26^x38 x41^x40",
    },
    // S5: 62 gates; outputs 1..4 are gates 48, 34, 21, 62.
    {{48, 34, 21, 62},
     "~a6 ~a3 x1|x2 x3^a4 a1&x3 x4^x5 a6|a4 x7^a3 a3|x7 a1|x9 "
     "x8^x10 a5&x11 x6^x12 ~x4 x14&a6 a1|x15 x8^x16 a5|x17 x10^x18 a2|x19 "
     "x13^x20 x2|x15 x22^a6 a4^x22 a1&x24 x23^x25 a1^x11 x27&x22 a5|x28 x26^x29 "
     "a4|x27 ~x31 a2|x32 x30^x33 x2^x15 a1&x35 x14^x36 x5^x7 x38&x34 a5|x39 "
     "x37^x40 x2^x5 x42&x16 x4&x27 a5&x44 x43^x45 a2|x46 x41^x47 x24&x48 x49^x5 "
     "x11^x30 x51|x50 a5&x52 x50^x53 x14^x19 x55^x34 x4^x16 x57&x30 a5&x58 x56^x59 "
     "a2|x60 x54^x61",
    },
    // S6: 57 gates; outputs 1..4 are gates 49, 22, 57, 36.
    {{49, 22, 57, 36},
     "~a2 ~a5 a2^a6 x3^x2 x4^a1 a5&a6 x6|x1 a5&x5 a1&x8 x7^x9 "
     "a4&x10 x5^x11 a6^x10 x13&a1 a2&a6 x15^a5 a1&x16 x2^x17 a4|x18 x14^x19 "
     "a3&x20 x12^x21 a6^x18 a1&x23 a5^x24 a2^x17 x26|x6 a4&x27 x25^x28 ~x26 "
     "a6|x29 ~x31 a4&x32 x30^x33 a3&x34 x29^x35 x6^x34 a5&x23 x38^x5 a4|x39 "
     "x37^x40 x16|x24 x42^x1 x15^x24 x44^x31 a4|x45 x43^x46 a3|x47 x41^x48 x5|x38 "
     "x50^x6 x8&x31 a4|x52 x51^x53 x30&x43 a3|x55 x54^x56",
    },
    // S7: 57 gates; outputs 1..4 are gates 21, 46, 57, 34.
    {{21, 46, 57, 34},
     "~a2 ~a5 a2&a4 x3^a5 x4^a3 a4&x4 x6^a2 a3&x7 a1^x8 a6|x9 "
     "x5^x10 a4&x2 x12|a2 a2|x2 a3&x14 x13^x15 x6^x11 a6|x17 x16^x18 a1&x19 "
     "x11^x20 a2|x21 x22^x6 x23^x15 x5^x6 x25|x12 a6|x26 x24^x27 x1&x19 x23&x26 "
     "a6&x30 x29^x31 a1|x32 x28^x33 a4&x16 x35|x1 a6&x36 x11^x37 a4&x13 a3|x7 "
     "x39^x40 x1|x24 a6|x42 x41^x43 a1|x44 x38^x45 x8^x44 x6^x15 a6|x48 x47^x49 "
     "x19^x44 a4^x25 x52&x46 a6&x53 x51^x54 a1|x55 x50^x56",
    },
    // S8: 54 gates; outputs 1..4 are gates 21, 54, 44, 31.
    {{21, 54, 44, 31},
     "~a1 ~a4 a3^x1 a3|x1 x4^x2 a5|x5 x3^x6 x1|x5 x2^x8 a5&x9 "
     "x8^x10 a2&x11 x7^x12 x6^x9 x3&x9 a5&x8 x15^x16 a2|x17 x14^x18 a6|x19 "
     "x13^x20 a5|x3 x22&x2 ~a3 x24&x8 a5&x4 x25^x26 a2|x27 x23^x28 a6&x29 "
     "x13^x30 x5^x6 x32^x22 a4|x13 a2&x34 x33^x35 a1&x33 x37^x8 a1^x23 x39&x7 "
     "a2&x40 x38^x41 a6|x42 x36^x43 a1^x10 x45^x22 ~x7 x47&x8 a2|x48 x46^x49 "
     "x19^x29 x51|x38 a6&x52 x50^x53",
    },
}};

enum class GateOp : std::uint8_t { kNot, kAnd, kOr, kXor };

// One gate: result = op(values[a], values[b]); values 0..5 are the inputs
// b1..b6, value 6 + m the result of gate m (counted from 0).
struct Gate {
    GateOp op;
    std::uint8_t a;
    std::uint8_t b;
};

inline constexpr std::size_t kMaxGates = 64;

struct SboxCircuit {
    std::array<Gate, kMaxGates> gates{};
    std::size_t gate_count = 0;
    std::array<std::uint8_t, 4> outputs{};  // value indices of outputs 1..4
};

namespace detail {

constexpr std::uint8_t ParseOperand(std::string_view text, std::size_t& pos) {
    const char kind = text[pos++];
    unsigned number = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        number = 10 * number + static_cast<unsigned>(text[pos++] - '0');
    }
    // Inputs a1..a6 are values 0..5, gate xm is value m + 5.
    return static_cast<std::uint8_t>(kind == 'a' ? number - 1 : number + 5);
}

constexpr SboxCircuit Parse(const SboxCircuitText& text) {
    SboxCircuit circuit;
    const std::string_view g = text.gates;
    std::size_t pos = 0;
    while (pos < g.size()) {
        if (g[pos] == ' ') {
            ++pos;
            continue;
        }
        Gate gate{};
        if (g[pos] == '~') {
            ++pos;
            gate.op = GateOp::kNot;
            gate.a = gate.b = ParseOperand(g, pos);
        } else {
            gate.a = ParseOperand(g, pos);
            const char op = g[pos++];
            gate.op = op == '&' ? GateOp::kAnd : op == '|' ? GateOp::kOr : GateOp::kXor;
            gate.b = ParseOperand(g, pos);
        }
        circuit.gates[circuit.gate_count++] = gate;
    }
    for (std::size_t o = 0; o < 4; ++o) {
        circuit.outputs[o] = static_cast<std::uint8_t>(text.outputs[o] + 5);
    }
    return circuit;
}

template <typename Word>
constexpr Word ApplyGate(GateOp op, Word a, Word b) {
    switch (op) {
        case GateOp::kNot: return ~a;
        case GateOp::kAnd: return a & b;
        case GateOp::kOr: return a | b;
        case GateOp::kXor: break;
    }
    return a ^ b;
}

// Runs the circuit on 64-bit words in which bit x stands for the 6-bit
// input x, and compares every output with the published S-box.
constexpr bool CircuitMatchesSbox(const SboxCircuit& circuit, unsigned box) {
    std::array<std::uint64_t, 6 + kMaxGates> values{};
    for (unsigned m = 0; m < 6; ++m) {
        for (unsigned x = 0; x < 64; ++x) values[m] |= std::uint64_t{(x >> (5 - m)) & 1u} << x;
    }
    for (std::size_t i = 0; i < circuit.gate_count; ++i) {
        const Gate& gate = circuit.gates[i];
        if (gate.a >= 6 + i || gate.b >= 6 + i) return false;  // only earlier values
        values[6 + i] = ApplyGate(gate.op, values[gate.a], values[gate.b]);
    }
    for (unsigned o = 0; o < 4; ++o) {
        for (unsigned x = 0; x < 64; ++x) {
            const unsigned row = ((x >> 4) & 2u) | (x & 1u);
            const unsigned column = (x >> 1) & 0xFu;
            const unsigned expected = (DesSboxes[64 * box + 16 * row + column] >> (3 - o)) & 1u;
            if (((values[circuit.outputs[o]] >> x) & 1u) != expected) return false;
        }
    }
    return true;
}

}  // namespace detail

inline constexpr std::array<SboxCircuit, 8> kSboxCircuits = [] {
    std::array<SboxCircuit, 8> circuits{};
    for (std::size_t box = 0; box < 8; ++box) circuits[box] = detail::Parse(kSboxCircuitTexts[box]);
    return circuits;
}();

static_assert([] {
    for (unsigned box = 0; box < 8; ++box) {
        if (!detail::CircuitMatchesSbox(kSboxCircuits[box], box)) return false;
    }
    return true;
}());

// clang-format on
}  // namespace kalvex::des::bitsliced
