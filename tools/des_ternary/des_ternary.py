#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Maps the bit-sliced DES S-box circuits onto three-input logic gates, for
src/des/des_ternary_circuits.hpp.

Usage: des_ternary.py [TRIALS] [--write | --check]
(prints the C++ table, default 300 trials; --write puts it into
src/des/des_ternary_circuits.hpp, --check compares it with the file, by
default with the trials the file records: see tools/generated.py)

AVX-512's VPTERNLOG computes any boolean function of three vectors in one
instruction. The two-input circuits of src/des/des_sbox_circuits.hpp (AND,
OR, XOR, NOT) are covered with such gates the way an FPGA mapper covers a
netlist with three-input look-up tables: every gate's three-feasible cuts
(sets of at most three values that determine it) are enumerated, each
required value picks the cut of least area flow, then rounds of exact-area
recovery re-pick cuts to minimise the gates actually needed. The cover
starts from the round's real operands, not from the S-box inputs: input m
is R bit ^ key bit and output o is XORed into an L bit, so the cover may
fold those XORs into its gates (a gate reading R, K and a third value) or
keep a formed input that many gates read.

The gates are then ordered for a machine with eight vector registers (the
32-bit mode's): many random depth-first orders from the outputs, each
scored by simulating eight registers with one memory operand per gate
(R, K and L always come from memory; a spilled value is stored once and
reloaded when needed again, evicting the value used furthest ahead), the
cheapest kept. The seed is fixed, so the output is reproducible.
"""
import os
import random
import sys

REGISTERS = 8
TOOL = "des_ternary/des_ternary.py"
PATH = "src/des/des_ternary_circuits.hpp"

# Values: R0..R5 = 0..5, K0..K5 = 6..11, L0..L3 = 12..15 (the round's
# operands, in memory), then the nodes below.
R, K, L = 0, 6, 12
FIRST_NODE = 16


def read_circuits():
    """The two-input circuits, as des_gate_order.py reads them: gates
    (op, a, b) over values 0..5 (inputs) and 6 + m (gate m), outputs as
    values."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "des_gate_order"))
    import des_gate_order

    return des_gate_order.read_circuits()


def build_network(gates, outputs):
    """Two-input nodes: (op, a, b) by value id; returns nodes and output ids."""
    nodes = {}
    nid = FIRST_NODE
    ids = []  # node id of each circuit value
    for m in range(6):
        nodes[nid] = ("^", R + m, K + m)
        ids.append(nid)
        nid += 1
    for op, a, b in gates:
        nodes[nid] = (op, ids[a], None if op == "~" else ids[b])
        ids.append(nid)
        nid += 1
    outs = []
    for o in range(4):
        nodes[nid] = ("^", L + o, ids[outputs[o]])
        outs.append(nid)
        nid += 1
    return nodes, outs


def fanins(node):
    op, a, b = node
    return [a] if b is None else [a, b]


def evaluate(nodes, v, leaves, memo):
    if v in leaves:
        return leaves[v]
    if v in memo:
        return memo[v]
    op, a, b = nodes[v]
    x = evaluate(nodes, a, leaves, memo)
    if op == "~":
        r = ~x & 0xFF
    else:
        y = evaluate(nodes, b, leaves, memo)
        r = x & y if op == "&" else x | y if op == "|" else x ^ y
    memo[v] = r
    return r


# VPTERNLOG's truth table: bit (4a + 2b + c) of the immediate is f(a, b, c).
LEAF_PATTERNS = (0xF0, 0xCC, 0xAA)


def truth_table(nodes, v, cut):
    leaves = {leaf: LEAF_PATTERNS[i] for i, leaf in enumerate(cut)}
    return evaluate(nodes, v, leaves, {})


def enumerate_cuts(nodes):
    cuts = {v: [(v,)] for v in range(FIRST_NODE)}
    for v in sorted(nodes):
        fs = fanins(nodes[v])
        found = set()
        if len(fs) == 1:
            for c in cuts[fs[0]]:
                found.add(tuple(sorted(c)))
        else:
            for c1 in cuts[fs[0]]:
                for c2 in cuts[fs[1]]:
                    u = tuple(sorted(set(c1) | set(c2)))
                    if len(u) <= 3:
                        found.add(u)
        found = [c for c in found if not any(set(d) < set(c) for d in found)]
        cuts[v] = [(v,)] + sorted(found)
    return cuts


def map_network(nodes, outs, rng, jitter):
    cuts = enumerate_cuts(nodes)
    fanout = {}
    for v, n in nodes.items():
        for f in fanins(n):
            fanout[f] = fanout.get(f, 0) + 1
    flow, choice = {v: 0.0 for v in range(FIRST_NODE)}, {}
    for v in sorted(nodes):
        best = None
        for c in cuts[v][1:]:
            af = 1.0 + sum(flow[x] / max(1, fanout.get(x, 1)) for x in c) + jitter * rng.random()
            if best is None or af < best[0]:
                best = (af, c)
        flow[v], choice[v] = best

    def cover():
        needed, stack = set(), list(outs)
        while stack:
            v = stack.pop()
            if v < FIRST_NODE or v in needed:
                continue
            needed.add(v)
            stack.extend(choice[v])
        return needed

    # Exact-area recovery: re-pick each needed value's cut to the one whose
    # cone adds the fewest gates not already needed by others.
    for _ in range(6):
        needed = cover()
        refs = {}
        for v in needed:
            for x in choice[v]:
                refs[x] = refs.get(x, 0) + 1
        for o in outs:
            refs[o] = refs.get(o, 0) + 1
        for v in sorted(needed, reverse=True):
            def added(c):
                # Gates the cut needs that nothing else references.
                count, stack, seen = 0, [x for x in c], set()
                while stack:
                    x = stack.pop()
                    if x < FIRST_NODE or x in seen or refs.get(x, 0) > 0:
                        continue
                    seen.add(x)
                    count += 1
                    stack.extend(choice[x])
                return count + jitter * rng.random()

            for x in choice[v]:
                refs[x] -= 1
            best = min(cuts[v][1:], key=added)
            choice[v] = best
            for x in best:
                refs[x] = refs.get(x, 0) + 1
    needed = cover()
    luts = {v: (choice[v], truth_table(nodes, v, choice[v])) for v in needed}
    return luts


def order_luts(luts, outs, rng):
    """A random depth-first post-order from the outputs."""
    order, seen = [], set()
    out_order = list(outs)
    rng.shuffle(out_order)

    def visit(v):
        if v < FIRST_NODE or v in seen:
            return
        seen.add(v)
        kids = list(luts[v][0])
        rng.shuffle(kids)
        for x in kids:
            visit(x)
        order.append(v)

    for o in out_order:
        visit(o)
    return order


def cost(luts, outs, order):
    """Loads, stores and spills on eight registers, one memory operand a gate."""
    uses = {}
    for step, v in enumerate(order):
        for x in luts[v][0]:
            uses.setdefault(x, []).append(step)

    def next_use(x, step):
        return next((p for p in uses.get(x, []) if p > step), None)

    registers, spilled, traffic = set(), set(), 0

    def allocate(x, step):
        nonlocal traffic
        if len(registers) >= REGISTERS:
            victim = max(registers, key=lambda y: next_use(y, step) or 10**9)
            if next_use(victim, step) is not None and victim not in spilled:
                traffic += 1  # the spill store
                spilled.add(victim)
            registers.discard(victim)
        registers.add(x)

    for step, v in enumerate(order):
        operands = list(luts[v][0])
        missing = [x for x in operands if x not in registers]
        # One missing operand can be the memory operand; the rest are loaded.
        for x in missing[1:]:
            traffic += 1
            allocate(x, step)
        if missing:
            traffic += 1
        for x in operands:
            if next_use(x, step) is None:
                registers.discard(x)
        if v in outs:
            traffic += 1  # the store into L
        else:
            allocate(v, step)
    return traffic


def generate(trials):
    rng = random.Random(11)
    rows, total_gates, total_traffic = [], 0, 0
    for box, (gates, outputs) in enumerate(read_circuits()):
        nodes, outs = build_network(gates, outputs)
        best = None
        for trial in range(trials):
            luts = map_network(nodes, outs, rng, 0.0 if trial == 0 else 0.3)
            for _ in range(20):
                order = order_luts(luts, outs, rng)
                key = (len(luts), cost(luts, outs, order))
                if best is None or key < best[0]:
                    best = (key, luts, order)
        (count, traffic), luts, order = best
        total_gates += count
        total_traffic += traffic
        rows.append((luts, order, outs))
    text = [f"{generated.begin_marker(TOOL)}{trials} ({total_gates} gates, simulated traffic "
            f"{total_traffic}).",
            "inline constexpr std::array<Circuit, 8> kCircuits = {{"]
    for box, (luts, order, outs) in enumerate(rows):
        index = {v: 16 + i for i, v in enumerate(order)}
        cells = []
        for v in order:
            cut, table = luts[v]
            operands = [index.get(x, x) for x in cut] + [255] * (3 - len(cut))
            target = outs.index(v) if v in outs else 4
            cells.append(f"{{0x{table:02X}, {operands[0]}, {operands[1]}, {operands[2]}, {target}}}")
        text.append(f"    // S{box + 1}: {len(order)} gates")
        text.append("    {" + str(len(order)) + ",")
        line = "     {{"
        for i, cell in enumerate(cells):
            piece = cell + ("}}}," if i + 1 == len(cells) else ", ")
            if len(line) + len(piece) > 100:
                text.append(line.rstrip())
                line = "       "
            line += piece
        text.append(line)
    text += ["}};", generated.END]
    return "\n".join(text) + "\n"


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import generated
    generated.main(TOOL, PATH, generate, default_trials=300)
