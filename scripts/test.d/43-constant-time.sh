#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Constant-time check: every export, and every backend this CPU runs, under
# valgrind's memcheck with its secret inputs marked undefined
# (tests/constant_time/constant_time_check.cpp). Memcheck reports each branch
# and each memory address that depends on a secret.
#
# It runs once per CPU-feature mask (KALVEX_CLEAR_CPU): none, then the masks
# of the build (kalvex_cpu_masks.txt, from src/common/instruction_sets.txt),
# which clear one feature more at a time and so send the exports down each
# slower path: DES arrays on AVX2 where AVX-512 would be preferred (avx512f),
# DES and IDEA on SSE2 (avx2 too), AES on SSSE3 (aesni too) and bit-sliced
# (ssse3 too), DES and IDEA without any SIMD (sse2 too: the table code, IDEA
# prepared). The first
# run also takes every backend directly; the masked runs take the exports,
# which is where the mask changes anything.
#
# Prints a table per mask; fails where constant time is promised: every AES
# path (single blocks and arrays), every IDEA path, and the bit-sliced DES
# backends over whole batches (the array export over 32, 128 and 256 blocks
# where it runs a bit-sliced backend).
# DES single blocks and short tails run the table code, and RC4 indexes its
# state by secret values by design: those are listed, not asserted. With
# KALVEX_WRITE_DOCS=1 a passing run also writes its tables into
# docs/hardening.md.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/build/tests/constant_time/constant_time_check"
cmake --build "$root/build" -j "$(nproc)" --target constant_time_check >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

always_promised='^(MakeIdeaKey|IdeaBlock|EncodeIdea|DecodeIdea|EncodeArrayIdea|DecodeArrayIdea)(/.*)?$|^(En|De)codeAes(/.*)?$|^(En|De)codeArrayAes/.*$|^(En|De)codeArrayDES/.*bitsliced$'

failed=0
table="$work/table.md"
# The backends chosen and the cases are asked under valgrind too: its CPU has
# no AVX-512, so there the AVX-512 backend (the bit-sliced core checked here
# through AVX2 and SSE2) is neither chosen, listed nor run. A mask that
# leaves valgrind's CPU with the same choices as an earlier mask (avx512f,
# on a valgrind without AVX-512) adds nothing and is skipped.
seen_choices=""
# The masks of the build (src/common/instruction_sets.txt).
mapfile -t masks <"$root/build/kalvex_cpu_masks.txt"
for mask in "" "${masks[@]}"; do
    export KALVEX_CLEAR_CPU="$mask"
    chosen="$(valgrind -q --tool=none "$check" --chosen | tr '\n' ' ')"
    if [[ -n "$mask" && "$seen_choices" == *"[$chosen]"* ]]; then
        echo "KALVEX_CLEAR_CPU=$mask: the same backends as an earlier mask under valgrind ($chosen); skipped"
        continue
    fi
    seen_choices="$seen_choices[$chosen]"
    promised="$always_promised"
    if [[ "$chosen" =~ des-array=[^\ ]*bitsliced ]]; then
        promised="$promised|^(En|De)codeArrayDES,(256|1024|2048)B$"
    fi
    if [[ -z "$mask" ]]; then
        cases="$(valgrind -q --tool=none "$check" --list)"
    else
        cases="$(valgrind -q --tool=none "$check" --list | grep -v /)"
    fi
    {
        echo
        echo "\`KALVEX_CLEAR_CPU=${mask:-(unset)}\`: ${chosen% }"
        echo
    } | tee -a "$table"
    printf '| %-30s | %-17s | %s\n' "Export/backend" "constant-time" "first function with a secret-dependent branch or address" | tee -a "$table"
    printf '|%s|%s|%s\n' "--------------------------------" "-------------------" "---------------" | tee -a "$table"
    for name in $cases; do
        log="$work/${name//\//_}.log"
        valgrind --tool=memcheck --error-exitcode=0 --num-callers=4 "$check" "$name" >"$log" 2>&1
        contexts="$(sed -n 's/.*ERROR SUMMARY: [0-9]* errors from \([0-9]*\) contexts.*/\1/p' "$log" | tail -n1)"
        if [[ "$contexts" == "0" ]]; then
            verdict="yes"
            where=""
        else
            verdict="no ($contexts sites)"
            where="$(grep -m1 -A1 -E '(Conditional jump|Use of uninitialised value)' "$log" |
                sed -n 's/.*at 0x[0-9A-F]*: \(.*\)/\1/p' | head -n1 |
                sed -E 's/ \((in [^)]*|[^ ()]+:[0-9]+)\)$//; s/\(([^()]|\([^()]*\))*\)$//')"
            where="\`$where\`"
        fi
        printf '| %-30s | %-17s | %s\n' "$name" "$verdict" "$where" | tee -a "$table"
        if [[ "$name" =~ $promised && "$verdict" != "yes" ]]; then
            echo "    ^ promised constant-time, but memcheck reports secret-dependent behaviour:"
            grep -A4 -E '(Conditional jump|Use of uninitialised value)' "$log" | head -n 20
            failed=1
        fi
    done
done
if [[ "$failed" == 0 && "${KALVEX_WRITE_DOCS:-0}" == 1 ]]; then
    python3 "$root/scripts/doc_tables.py" "$root/docs/hardening.md" constant-time <"$table"
    echo "tables written to docs/hardening.md"
fi
exit "$failed"
