#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Big-endian: the library and its CTest suite cross-built for s390x and run
# under qemu-s390x-static. Everything but the OpenSSL comparison and the tool
# runs, so byte-order mistakes (the native-order IdeaSubKeys words above all)
# show as failures.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/../cross_ctest.sh" s390x
