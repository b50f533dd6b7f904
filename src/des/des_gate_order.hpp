// SPDX-License-Identifier: MIT
// The order in which the bit-sliced DES core (des_bitsliced_core.hpp)
// evaluates the gates of each S-box circuit (des_sbox_circuits.hpp).
//
// The published gate lists compute the four outputs at scattered places and
// keep many intermediate values live at once: more than eight vector
// registers (a 32-bit build) hold, and the compiler spills. Any topological
// order of the gates gives the same outputs, so these orders were chosen
// for a small register file: tools/des_gate_order/des_gate_order.py
// searches greedy list schedules and scores each by simulating eight
// registers (spills, reloads and the output XORs into L), which here brings
// the 32-bit AVX2 core from 14.1 to 13.0 and the 64-bit one from 10.3 to
// 9.8 TSC ticks a block. The core checks at compile time that every entry
// is a valid order of its circuit (each gate once, after its operands).
#pragma once

#include <array>
#include <cstdint>

#include "des/des_sbox_circuits.hpp"

namespace kalvex::des::bitsliced {

// kGateOrder[box][step]: the gate (counted from 0) evaluated at that step.
// Found by tools/des_gate_order/des_gate_order.py 400 (simulated traffic 221).
inline constexpr std::array<std::array<std::uint8_t, kMaxGates>, 8> kGateOrder = {{
    // S1
    {{0,  1,  2,  3,  56, 22, 23, 24, 4,  8,  9,  37, 57, 38, 5,  6,  10, 7,  45, 26, 27,
      29, 30, 25, 28, 43, 11, 12, 13, 14, 15, 44, 16, 17, 18, 19, 46, 47, 48, 49, 20, 21,
      31, 32, 52, 53, 54, 39, 51, 55, 40, 41, 42, 50, 58, 59, 60, 33, 34, 35, 36, 61, 62}},
    // S2
    {{0,  5,  12, 2,  1,  6,  7,  8,  11, 9,  25, 26, 17, 18, 19, 20, 46, 47, 30,
      31, 3,  21, 4,  10, 29, 32, 37, 38, 27, 28, 52, 48, 49, 53, 50, 51, 33, 34,
      35, 54, 55, 13, 14, 39, 40, 43, 44, 15, 16, 22, 23, 24, 36, 41, 42, 45}},
    // S3
    {{1,  0,  7,  4,  8,  34, 35, 9,  10, 12, 2,  3,  5,  6,  13, 14, 28, 29, 30,
      36, 37, 22, 23, 24, 48, 49, 20, 21, 25, 26, 27, 31, 50, 51, 52, 32, 33, 42,
      38, 39, 40, 43, 41, 44, 45, 46, 47, 11, 53, 54, 15, 16, 17, 18, 19, 55, 56}},
    // S4
    {{0,  1,  2,  7,  8,  3,  4,  13, 17, 18, 16, 14, 15, 9,  10, 29, 30, 19, 5,  6,  20,
      21, 31, 11, 12, 24, 27, 28, 32, 33, 34, 36, 22, 23, 35, 37, 25, 26, 40, 38, 39, 41}},
    // S5
    {{0,  1,  2,  4,  3,  13, 14, 34, 35, 36, 15, 21, 41, 42, 23, 24, 22, 25, 6,  37, 7,
      8,  9,  10, 26, 27, 28, 29, 30, 31, 32, 33, 38, 39, 40, 43, 44, 45, 46, 47, 48, 49,
      16, 17, 18, 54, 55, 19, 56, 5,  57, 58, 59, 60, 50, 51, 52, 53, 61, 11, 12, 20}},
    // S6
    {{0,  1,  14, 15, 2,  3,  4,  7,  8,  16, 25, 17, 29, 22, 37, 23, 41, 42, 43,
      24, 5,  26, 6,  9,  12, 13, 10, 11, 27, 28, 30, 51, 52, 44, 45, 46, 31, 32,
      33, 54, 18, 19, 20, 21, 55, 47, 34, 35, 36, 38, 39, 40, 48, 49, 50, 53, 56}},
    // S7
    {{1,  0,  13, 14, 11, 12, 38, 15, 34, 35, 36, 2,  3,  5,  4,  24, 51, 25, 26,
      6,  7,  39, 40, 8,  9,  10, 37, 16, 17, 18, 19, 20, 21, 22, 29, 30, 23, 47,
      48, 27, 41, 42, 43, 46, 49, 28, 31, 32, 33, 50, 44, 45, 52, 53, 54, 55, 56}},
    // S8
    {{0,  1,  23, 3,  2,  4,  7,  24, 8,  14, 25, 26, 27, 9,  44, 10, 11, 15,
      16, 17, 5,  13, 18, 31, 6,  21, 22, 28, 38, 39, 40, 32, 45, 36, 37, 41,
      46, 47, 12, 33, 34, 35, 48, 49, 42, 43, 50, 51, 52, 53, 29, 30, 19, 20}},
}};

}  // namespace kalvex::des::bitsliced
