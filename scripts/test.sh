#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs the whole test suite: the CTest
# suite, then every script in scripts/test.d/ in name order (each one a
# further stage: cross builds, sanitizers, bindings, ...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kalvex_setup
# Packages that an interrupted packages stage left installed would put a
# libkalvex.so.1 on the system's library path for every stage.
bash "$kalvex_root/scripts/test.d/90-packages.sh" --purge-leftovers
echo "Building in build/ (log: build/build.log) ..."
kalvex_build "$kalvex_root/build" -DKALVEX_BUILD_TESTS=ON -DKALVEX_BUILD_EXAMPLES=ON
"$kalvex_root/build/examples/kalvex_demo" >/dev/null
ctest --test-dir "$kalvex_root/build" --output-on-failure -j "$(nproc)"

shopt -s nullglob
for stage in "$kalvex_root"/scripts/test.d/*.sh; do
    echo "=== $(basename "$stage")"
    bash "$stage"
done
echo "all test stages passed"
