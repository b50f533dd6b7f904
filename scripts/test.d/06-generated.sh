#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Generated sources against their generators: each generator under tools/
# runs again and the stage fails where its file in src/ differs from what it
# writes (tools/generated.py). The searches are seeded and run with the trial
# counts their files record, so their results are reproducible and compared
# byte for byte: the DES S-box circuits of three-input gates, the 32-bit
# assembly made from them (checked after them, as it reads them), and the
# gate orders of the bit-sliced core. The compile-time checks in the headers
# prove each result correct; this stage proves it is the generators' own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
python3 "$root/tools/des_ternary/des_ternary.py" --check
python3 "$root/tools/des_ternary/des_ternary_i386.py" --check
python3 "$root/tools/des_gate_order/des_gate_order.py" --check
