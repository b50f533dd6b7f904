#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Finds evaluation orders of the bit-sliced DES S-box circuits that keep few
values live, for src/des/des_gate_order.hpp.

Usage: des_gate_order.py [TRIALS] [--write | --check]
(prints the C++ table, default 400 trials; --write puts it into
src/des/des_gate_order.hpp, --check compares it with the file, by default with
the trials the file records: see tools/generated.py)

The circuits are read from src/des/des_sbox_circuits.hpp. An order is any
topological order of a circuit's gates. Each candidate comes from a greedy
list schedule (take a ready gate that frees the most operands, then one whose
operands are the newest, ties broken at random) and is scored by simulating
an eight-register machine with memory operands (AVX: one operand of a gate
may come from memory; the result and one operand need a register), evicting
the value used furthest ahead: the score is the number of spill stores and
reloads, plus the load and store of every output XORed into L. The best
order per circuit over all trials is printed. The seed is fixed, so the
output is reproducible.
"""
import os
import random
import re
import sys

REGISTERS = 8
TOOL = "des_gate_order/des_gate_order.py"
PATH = "src/des/des_gate_order.hpp"
WEIGHTS = [(1, 1), (2, 1), (1, 0), (2, 2), (3, 1)]  # (freed operand, input to form)


def read_circuits():
    path = os.path.join(os.path.dirname(__file__), "..", "..", "src", "des", "des_sbox_circuits.hpp")
    text = open(path).read()
    circuits = []
    for m in re.finditer(r'\{\{(\d+), (\d+), (\d+), (\d+)\},\n((?:\s*"[^"]*"\n?)+)', text):
        outputs = [int(x) + 5 for x in m.groups()[:4]]
        gates = []
        for token in "".join(re.findall(r'"([^"]*)"', m.group(5))).split():
            def value(x):  # a1..a6 are values 0..5, gate xm is value m + 5
                return int(x[1:]) - 1 if x[0] == "a" else int(x[1:]) + 5
            if token[0] == "~":
                gates.append(("~", value(token[1:]), value(token[1:])))
                continue
            op = next(o for o in "&|^" if o in token)
            a, b = token.split(op)
            gates.append((op, value(a), value(b)))
        circuits.append((gates, outputs))
    return circuits


def cost(gates, outputs, order):
    uses = {}
    for step, g in enumerate(order):
        _, a, b = gates[g]
        for x in {a, b}:
            uses.setdefault(x, []).append(step)

    def next_use(x, step):
        return next((p for p in uses.get(x, []) if p > step), None)

    registers, in_memory, formed, traffic = set(), set(), set(), 0

    def allocate(x, step):
        nonlocal traffic
        if len(registers) >= REGISTERS:
            victim = max(registers, key=lambda y: next_use(y, step) or 10**9)
            if next_use(victim, step) is not None and victim not in in_memory:
                traffic += 1
                in_memory.add(victim)
            registers.discard(victim)
        registers.add(x)

    for step, g in enumerate(order):
        _, a, b = gates[g]
        operands = sorted({a, b})
        fresh = [x for x in operands if x < 6 and x not in formed]
        formed.update(fresh)
        if not any(x in registers for x in operands) and not fresh:
            fresh = [operands[0]]
            traffic += 1
        traffic += sum(1 for x in operands if x not in registers and x not in fresh)
        for x in fresh:
            allocate(x, step)
        for x in operands:
            if next_use(x, step) is None:
                registers.discard(x)
        allocate(6 + g, step)
        if 6 + g in outputs:
            traffic += 2
        if next_use(6 + g, step) is None:
            registers.discard(6 + g)
    return traffic


def greedy(gates, rng, weights):
    n = len(gates)
    uses = [0] * (6 + n)
    for op, a, b in gates:
        uses[a] += 1
        if op != "~":
            uses[b] += 1
    ready = [True] * 6 + [False] * n
    made = [0] * (6 + n)
    formed = [False] * 6
    done = [False] * n
    order = []
    for step in range(n):
        best = None
        for g, (op, a, b) in enumerate(gates):
            if done[g] or not ready[a] or not ready[b]:
                continue
            unary = op == "~" or a == b
            score = -1 if uses[6 + g] > 0 else 0
            recent = 0
            for x in [a] if unary else [a, b]:
                if uses[x] == (uses[x] if unary else 1):
                    score += weights[0]
                if x < 6 and not formed[x]:
                    score -= weights[1]
                recent = max(recent, made[x] + 1)
            key = (score, recent, rng.random())
            if best is None or key > best[0]:
                best = (key, g)
        g = best[1]
        op, a, b = gates[g]
        order.append(g)
        for x in (a, b):
            if x < 6:
                formed[x] = True
        uses[a] -= 1
        if op != "~":
            uses[b] -= 1
        done[g] = True
        ready[6 + g] = True
        made[6 + g] = step + 1
    return order


def generate(trials):
    rng = random.Random(7)
    rows, total = [], 0
    for gates, outputs in read_circuits():
        best = None
        for weights in WEIGHTS:
            for _ in range(trials):
                order = greedy(gates, rng, weights)
                c = cost(gates, outputs, order)
                if best is None or c < best[0]:
                    best = (c, order)
        total += best[0]
        rows.append(best[1])
    text = [f"{generated.begin_marker(TOOL)}{trials} (simulated traffic {total}).",
            "inline constexpr std::array<std::array<std::uint8_t, kMaxGates>, 8> kGateOrder = {{"]
    for i, order in enumerate(rows):
        text.append(f"    // S{i + 1}")
        text.append("    {{" + ", ".join(map(str, order)) + "}},")
    text += ["}};", generated.END]
    return "\n".join(text) + "\n"


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import generated
    generated.main(TOOL, PATH, generate, default_trials=400)
