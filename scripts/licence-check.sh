#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked source file opens with the licence line
# "SPDX-License-Identifier: MIT" as its first line, or its second after a
# "#!" line. Source files are those of the patterns below and any tracked file
# that starts with "#!"; data (known-answer files, fuzz seeds, package lists)
# and Markdown carry none. Changes nothing; lists each file without the line
# and says what to add to it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
licence="SPDX-License-Identifier: MIT"

# The comment that carries the line, by kind of file.
comment_for() {
    case "$1" in
    *.c | *.h | *.map) echo "/* $licence */" ;;
    *.cc | *.cpp | *.hpp | *.S | *.inc | *.js | *.mjs | *.pas | *.pp) echo "// $licence" ;;
    *.sql) echo "-- $licence" ;;
    *.def) echo "; $licence" ;;
    *.h2m) echo ".\\\" $licence" ;;
    *) echo "# $licence" ;;
    esac
}

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.S' '*.inc' \
    '*.py' '*.sh' '*.js' '*.mjs' '*.pas' '*.pp' '*.sql' '*.cmake' '*.cmake.in' '*CMakeLists.txt' \
    '*Makefile' '*.mk' '*.toml' '*.control' '*.pc.in' '*.def' '*.map' '*.h2m')
if [[ ${#files[@]} -eq 0 ]]; then
    echo "licence check: no tracked source files found (not a git checkout?)" >&2
    exit 1
fi
# Any other tracked file that is a script (starts with "#!").
declare -A listed=()
for file in "${files[@]}"; do listed["$file"]=1; done
while IFS= read -r -d '' file; do
    [[ -n "${listed[$file]:-}" || ! -f "$file" ]] && continue
    if [[ "$(head -c 2 "$file" | tr -d '\0')" == "#!" ]]; then
        files+=("$file")
    fi
done < <(git ls-files -z)

missing=()
for file in "${files[@]}"; do
    [[ -f "$file" ]] || continue  # deleted in the work tree, not yet committed
    first="$(head -n 1 "$file")"
    if [[ "$first" == "#!"* ]]; then
        first="$(sed -n 2p "$file")"
    fi
    [[ "$first" == *"$licence"* ]] || missing+=("$file")
done
if [[ ${#missing[@]} -ne 0 ]]; then
    echo "licence check: ${#missing[@]} of ${#files[@]} source files lack the licence line." >&2
    echo "Add it as the file's first line (after the #! line where there is one):" >&2
    for file in "${missing[@]}"; do
        echo "  $file: $(comment_for "$file")" >&2
    done
    exit 1
fi
echo "licence check: ${#files[@]} source files carry '$licence'"
