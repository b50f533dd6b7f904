#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 64-bit ARM: the library and its CTest suite cross-built for aarch64 and run
# under qemu-aarch64-static, whose default CPU has the cryptography extension:
# the AES-instruction backend runs, and the suite's masked runs
# (KALVEX_CLEAR_CPU) take the bit-sliced one. Speed cannot be measured under
# emulation; the results and the choice of backend can.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/../cross_ctest.sh" aarch64
