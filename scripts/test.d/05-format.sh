#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every tracked C and C++ file formatted as the root .clang-format says, and
# every tracked source file opening with its licence line.
set -euo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
bash "$here/../format-check.sh"
bash "$here/../licence-check.sh"
