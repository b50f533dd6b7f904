#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Kalvex and installs the kalvex tool, the libraries, the headers, the
# CMake package, kalvex.pc and the tool's manual page under PREFIX (default
# /usr/local).
#   bash scripts/install.sh [PREFIX]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
prefix="${1:-/usr/local}"
kalvex_setup core tool
# shellcheck disable=SC2046
kalvex_build "$kalvex_root/build" $(kalvex_product_options "$kalvex_root/build")
cmake --install "$kalvex_root/build" --prefix "$prefix" >/dev/null
# The tool finds the library relative to itself; other programs linked with
# the shared library find it in a system directory once the cache knows it.
if [[ $(id -u) -eq 0 && ( "$prefix" == /usr/local || "$prefix" == /usr ) ]]; then
    ldconfig
fi
libdir="$(dirname "$(find "$prefix" -name kalvex.pc -print -quit)")"
echo "installed: $prefix/bin/kalvex ($("$prefix/bin/kalvex" --version))"
echo "  with libkalvex.so.1 and libkalvex.a in $(dirname "$libdir"), kalvex.h and kalvex.hpp in $prefix/include,"
echo "  the CMake package (find_package(Kalvex)) and kalvex.pc (pkg-config kalvex)"
echo "  and the manual page: man -l $prefix/share/man/man1/kalvex.1 (or man kalvex)"
