#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stack-burn depths: every site measured afresh, natively and in both
# Windows builds (scripts/burn_depths.sh), and the stage fails where a depth
# committed in src/common/burn_depths.hpp is below the fresh measurement.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/../burn_depths.sh" --check
