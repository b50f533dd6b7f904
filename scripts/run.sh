#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: every export codes a
# sample and is checked against known answers.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kalvex_setup
kalvex_build "$kalvex_root/build"
"$kalvex_root/build/examples/kalvex_demo"
