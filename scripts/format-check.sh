#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked C and C++ file is formatted as .clang-format at
# the root says, with clang-format-14 (Debian's clang-format-14 package,
# listed in scripts/packages/format.txt). Changes nothing: it lists each file
# that clang-format would change, with the first differences, and fails if
# there is any. To format a file: clang-format-14 -i FILE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
format=clang-format-14
if ! command -v "$format" >/dev/null; then
    echo "format check: $format is not installed (apt-get install clang-format-14)" >&2
    exit 1
fi
if [[ ! -f "$root/.clang-format" ]]; then
    echo "format check: no .clang-format at $root (clang-format would fall back to another style)" >&2
    exit 1
fi
cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [[ ${#files[@]} -eq 0 ]]; then
    echo "format check: no tracked C or C++ files found (not a git checkout?)" >&2
    exit 1
fi
unformatted=()
for file in "${files[@]}"; do
    if ! "$format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done
if [[ ${#unformatted[@]} -ne 0 ]]; then
    echo "format check: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format:" >&2
    for file in "${unformatted[@]}"; do
        echo "  $file" >&2
    done
    # The first few differences, so the failure shows what kind of change it is.
    "$format" --style=file --dry-run -Werror "${unformatted[0]}" 2>&1 | head -n 20 >&2 || true
    exit 1
fi
echo "format check: ${#files[@]} files formatted as .clang-format says"
