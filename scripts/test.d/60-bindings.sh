#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The host-language bindings and the README's commands: the Pascal unit's
# test through Free Pascal against the freshly built shared library, then the
# install, C, CMake, Pascal and Python blocks as they stand in the README and
# docs/ (tests/cli/test_readme.py, ReadmeCommands), the Python block being
# the package installed offline into a fresh virtual environment, where the
# package's own tests then run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
lib_dir="$root/build/src"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "--- Pascal unit (Free Pascal, -Mdelphi)"
cc -shared -fPIC -o "$work/libkalvexprobe.so" "$root/bindings/pascal/tests/probe.c"
fpc -Mdelphi -vew -FU"$work" -Fu"$root/bindings/pascal" -Fl"$work" -Fl"$lib_dir" \
    -o"$work/KalvexTest" "$root/bindings/pascal/tests/KalvexTest.pas" >"$work/fpc.log" ||
    { cat "$work/fpc.log"; exit 1; }
LD_LIBRARY_PATH="$work:$lib_dir" "$work/KalvexTest"

echo "--- the README's install, C, CMake, Pascal and Python commands"
cd "$root/tests/cli"
KALVEX_SOURCE_DIR="$root" /usr/bin/python3 -m unittest -v test_readme.ReadmeCommands
