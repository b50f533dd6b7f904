#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the library and the tool need, builds them, and runs the demo:
# every export codes a sample and is checked against known answers. Ends with
# where the built files are and what to try next.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kalvex_setup core tool
build="$kalvex_root/build"
echo "Building the library, the tool and the demo in build/ (log: build/build.log) ..."
# shellcheck disable=SC2046
kalvex_build "$build" $(kalvex_product_options "$build")
"$build/examples/kalvex_demo"
kalvex="$build/tools/kalvex/kalvex"
cat <<DONE

Built in $build:
  tools/kalvex/kalvex        the kalvex tool ($kalvex --help)
  src/libkalvex.so.1         the shared library (libkalvex.a beside it); headers in include/
  examples/kalvex_demo       the demo above
Next, code a message with the tool and back:
  printf 'Meet me at the old mill.' | $kalvex encode --cipher des --key 0123456789abcdef |
      $kalvex decode --cipher des --key 0123456789abcdef
Then: bash scripts/install.sh (puts kalvex on the PATH), bash scripts/test.sh (the whole test suite).
DONE
