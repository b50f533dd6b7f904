#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package's per-call cost beside hashlib's, in one run: the
# package installed offline into a fresh venv under build-bench/ (as the
# README installs it), then bindings/python/bench/per_call.py there. With
# --doc the table is also written into docs/performance.md.
#
#   bash scripts/bench_python.sh [--doc]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kalvex_setup core bindings

venv="$kalvex_root/build-bench/python-venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-index --no-build-isolation "$kalvex_root/bindings/python" >&2
# From a directory without the source tree's package, so the installed one runs.
table="$(cd "$venv" && bin/python "$kalvex_root/bindings/python/bench/per_call.py")"
echo "$table"
if [[ "${1:-}" == --doc ]]; then
    python3 "$kalvex_root/scripts/doc_tables.py" "$kalvex_root/docs/performance.md" python-calls <<<"$table"
    echo "Python table written to docs/performance.md" >&2
fi
