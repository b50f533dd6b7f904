#!/usr/bin/env bash
# The host-language bindings against the freshly built shared library:
# the Pascal unit through Free Pascal, and the Python package installed with
# pip (offline) into a throw-away virtual environment.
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

echo "--- Python package (pip install, offline)"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cp -r "$root/bindings/python" "$work/python-src"  # keep build output out of the source tree
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/python-src" \
    >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
(cd "$work" && KALVEX_LIBRARY="$lib_dir/libkalvex.so.1" \
    "$work/venv/bin/python" -m unittest discover -s "$root/bindings/python/tests" -v)
