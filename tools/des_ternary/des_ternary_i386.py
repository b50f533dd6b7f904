#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the 32-bit x86 assembly of the AVX-512 DES rounds,
src/des/des_ternary_i386.hpp, from the gates of src/des/des_ternary_circuits.hpp.

Usage: des_ternary_i386.py [--write | --check]
(prints the header; --write writes src/des/des_ternary_i386.hpp, --check
compares it with the file: see tools/generated.py)

In 32-bit mode there are eight vector registers, and the compiler's own
allocation around the gates copies and spills more than it needs to. Here
each S-box's gates get registers by a fixed plan, made once: values are
kept in zmm0-7 and evicted furthest-next-use first (a gate's value is stored
to a spill slot the first time it is evicted while still needed; R, L and
key bits are never stored, they are read again from where they live). Each
gate places its operands to save work: the first operand, which the
instruction overwrites, is a register value read for the last time if there
is one (else a fresh load, else a copy), the third may come from memory
(an R or L bit, a spill slot, or a key bit broadcast from its 64-bit word),
and an operand may fill two places, the table then being rewritten for
that placement.

The assembly reads four pointers: %0 L, %1 R, %2 the spill slots, %3 the
round's 48 key words (word 6 box + m for input m of the box); the R bit of
input m is at offset %c[4 + m] of R, the L bit of output o at %c[10 + o] of L.
The box is %c14: KALVEX_DES_TERNARY_I386_SBOX holds all eight boxes, each
under an assembler .if on it, so that one asm statement serves every box and
the assembler keeps the chosen one.
"""
import os
import re
import sys

REGISTERS = 8
TOOL = "des_ternary/des_ternary_i386.py"
PATH = "src/des/des_ternary_i386.hpp"
FIRST_GATE = 16


def read_circuits():
    path = os.path.join(os.path.dirname(__file__), "..", "..", "src", "des", "des_ternary_circuits.hpp")
    text = open(path).read()
    body = text[text.index("kCircuits = {{"):text.index("}};")]
    circuits = []
    for m in re.finditer(r"\{(\d+),\s*\{\{(.*?)\}\}\}", body, re.S):
        gates = [tuple(int(x, 0) for x in g.split(",")) for g in re.findall(r"\{([^{}]*)\}", m.group(2) + "}")]
        assert len(gates) == int(m.group(1))
        circuits.append(gates)
    assert len(circuits) == 8
    return circuits


def kind(v):
    if v < 6:
        return "R"
    if v < 12:
        return "K"
    if v < 16:
        return "L"
    return "G"


def rewrite_table(table, original, placed):
    """The table for the operands `placed` (x, y, z) computing the gate
    whose operands are `original` (255 = unused, the table ignoring it)."""
    original = [placed[0] if o == 255 else o for o in original]
    new = 0
    for bits in range(8):
        index, possible = 0, True
        for p, value in enumerate(original):
            bit = None
            for i in range(3):
                if placed[i] != value:
                    continue
                b = (bits >> (2 - i)) & 1
                if bit is not None and bit != b:
                    possible = False
                bit = b
            index |= (bit or 0) << (2 - p)
        if possible:
            new |= ((table >> index) & 1) << bits
    return new


def generate(box, gates):
    uses = {}
    for step, (table, x, y, z, target) in enumerate(gates):
        for v in {x, y, z} - {255}:
            uses.setdefault(v, []).append(step)

    def next_use(v, step):
        return next((p for p in uses.get(v, []) if p > step), None)

    reg = [None] * REGISTERS  # value held by each register
    where = {}  # value -> register
    slot = {}  # gate value -> spill slot
    slots = 0
    lines = []
    stats = {"load": 0, "copy": 0, "spill": 0, "store": 0, "gate": 0}

    def memory(v):
        if kind(v) == "R":
            return f"%c{4 + v}(%1)"
        if kind(v) == "L":
            return f"%c{10 + v - 12}(%0)"
        if kind(v) == "K":
            return f"{8 * (6 * box + v - 6)}(%3)"
        return f"{64 * slot[v]}(%2)"

    def free_register(step, keep):
        nonlocal slots
        for r in range(REGISTERS):
            if reg[r] is None:
                return r
        candidates = [r for r in range(REGISTERS) if reg[r] not in keep]
        r = max(candidates, key=lambda r: next_use(reg[r], step) or 10**9)
        v = reg[r]
        if kind(v) == "G" and next_use(v, step) is not None and v not in slot:
            slot[v] = slots
            slots += 1
            lines.append(f"vmovdqa64 %%zmm{r}, {memory(v)}")
            stats["spill"] += 1
        del where[v]
        reg[r] = None
        return r

    def emit_load(v, r):
        # A key bit is one 64-bit word, broadcast; the other values are whole vectors.
        if kind(v) == "K":
            lines.append(f"vpbroadcastq {memory(v)}, %%zmm{r}")
        else:
            lines.append(f"vmovdqa64 {memory(v)}, %%zmm{r}")
        stats["load"] += 1

    def load(v, step, keep):
        r = free_register(step, keep)
        emit_load(v, r)
        reg[r] = v
        where[v] = r
        return r

    for step, (table, x0, y0, z0, target) in enumerate(gates):
        original = (x0, y0, z0)
        distinct = sorted({x0, y0, z0} - {255})
        value = FIRST_GATE + step

        def dies(v):
            return next_use(v, step) is None

        # Candidate placements: x, then y and z (None = the same register as x).
        candidates = []
        for x in distinct:
            rest = [v for v in distinct if v != x]
            if len(rest) == 2:
                options = [(rest[0], rest[1]), (rest[1], rest[0])]
            elif len(rest) == 1:
                options = [(rest[0], x), (x, rest[0])]
            else:
                options = [(x, x)]
            for y, z in options:
                cost = 0
                if x in where:
                    cost += 0 if dies(x) else 2
                else:
                    cost += 2
                if y != x and y not in where:
                    cost += 2
                if z != x and z != y and z not in where and kind(z) == "G" and z not in slot:
                    cost += 100  # a value with no home must be in a register
                # Prefer a register left free: z from memory where it can be.
                candidates.append((cost, x, y, z))
        cost, x, y, z = min(candidates)
        keep = {x, y, z}
        # First operand: the register that becomes the result.
        if x in where and dies(x):
            d = where.pop(x)
            reg[d] = None
        elif x in where:
            d = free_register(step, keep)
            lines.append(f"vmovdqa64 %%zmm{where[x]}, %%zmm{d}")
            stats["copy"] += 1
        else:
            d = free_register(step, keep)
            emit_load(x, d)
        reg[d] = ("result", value)  # reserved
        # Second operand: a register.
        if y == x:
            ry = f"%%zmm{d}"
        else:
            if y not in where:
                load(y, step, keep | {("result", value)})
            ry = f"%%zmm{where[y]}"
        # Third operand.
        if z == x:
            rz = f"%%zmm{d}"
        elif z == y:
            rz = ry
        elif z in where:
            rz = f"%%zmm{where[z]}"
        elif kind(z) == "K":
            rz = f"{memory(z)}%{{1to8%}}"
        else:
            rz = memory(z)
        imm = rewrite_table(table, original, (x, y, z))
        lines.append(f"vpternlogq ${imm:#04x}, {rz}, {ry}, %%zmm{d}")
        stats["gate"] += 1
        # Operands read for the last time leave their registers.
        for v in keep:
            if v in where and dies(v):
                reg[where.pop(v)] = None
        if target < 4:
            lines.append(f"vmovdqa64 %%zmm{d}, %c{10 + target}(%0)")
            stats["store"] += 1
            reg[d] = None
        else:
            reg[d] = value
            where[value] = d
    return lines, slots, stats


def header():
    text = []

    def emit(line=""):
        text.append(line)

    circuits = read_circuits()
    out = []
    most_slots = 0
    totals = {}
    for box, gates in enumerate(circuits):
        lines, slots, stats = generate(box, gates)
        most_slots = max(most_slots, slots)
        for k, v in stats.items():
            totals[k] = totals.get(k, 0) + v
        out.append((box, lines))
    emit("// SPDX-License-Identifier: MIT")
    emit("// Generated by tools/des_ternary/des_ternary_i386.py from des_ternary_circuits.hpp:")
    emit("// the AVX-512 DES rounds of the 32-bit build, one S-box a string, registers")
    emit("// and spill slots fixed (see the tool). Per round: " +
         f"{totals['gate']} gates, {totals['load']} loads,")
    emit(f"// {totals['copy']} register copies, {totals['spill']} spill stores and "
         f"{totals['store']} stores into L.")
    emit("#pragma once")
    emit()
    emit("#include <cstddef>")
    emit()
    emit("namespace kalvex::des::ternary::i386 {")
    emit()
    emit(f"inline constexpr std::size_t kSpillSlots = {most_slots};")
    emit()
    emit("}  // namespace kalvex::des::ternary::i386")
    emit()
    emit("// clang-format off")
    for box, lines in out:
        emit(f"#define KALVEX_DES_TERNARY_I386_S{box + 1} \\")
        for i, line in enumerate(lines):
            emit(f'    "{line}\\n\\t"' + (" \\" if i + 1 < len(lines) else ""))
        emit()
    emit("#define KALVEX_DES_TERNARY_I386_SBOX \\")
    for box, _ in out:
        directive = ".if" if box == 0 else ".elseif"
        emit(f'    "{directive} %c14 == {box}\\n\\t" KALVEX_DES_TERNARY_I386_S{box + 1} \\')
    emit('    ".endif\\n\\t"')
    emit()
    emit("// clang-format on")
    return "\n".join(text) + "\n"


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import generated
    generated.main(TOOL, PATH, header, whole=True)
