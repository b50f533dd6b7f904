#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The database extensions: the SQLite one (built with the project) through
# the sqlite3 shell, a C host and its install, and the PostgreSQL one, built
# here with PGXS when the server's headers are installed, against a server of
# the test's own. Both link the static library from build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build"
tool="$build/tools/kalvex/kalvex"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The benchmark's export timer (sql/bench.sh runs it) must keep building.
cc -O2 -Wall -Werror -I"$root/include" -o "$work/bench_export" "$root/sql/bench_export.c" \
    "$build/src/libkalvex.a"

echo "--- SQLite extension"
extension="$build/sql/sqlite/kalvex.so"
[[ -f "$extension" ]] || {
    echo "$extension was not built: is sqlite3ext.h (libsqlite3-dev) installed?" >&2
    exit 1
}
bash "$root/sql/tests/sqlite_test.sh" "$tool" "$extension"
# The install puts it beside the library, where the shell loads it as is.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed="$(find "$work/prefix" -path '*/kalvex/kalvex.so' -print -quit)"
got="$(sqlite3 :memory: ".load ${installed%.so}" \
    "SELECT hex(kalvex_encode('des', x'0123456789abcdef', x'133457799bbcdff1'))")"
[[ "$got" == 85E813540F0AB405 ]] || {
    echo "the installed SQLite extension ($installed): got '$got'" >&2
    exit 1
}
echo "ok   the installed SQLite extension loads and codes"

echo "--- PostgreSQL extension"
if ! command -v pg_config >/dev/null ||
    [[ ! -f "$(pg_config --includedir-server 2>/dev/null)/postgres.h" ]]; then
    echo "skipped: no PostgreSQL server headers (postgresql-server-dev-15)"
    exit 0
fi
# An out-of-tree build makes its own module, also where an in-tree build
# (`make -C sql/postgres`, as the README has it) left one in the source
# folder: a copy of the sources with such leftovers, built from elsewhere.
mkdir -p "$work/src/sql" "$work/leftover-build"
cp -r "$root/sql/postgres" "$root/sql/core" "$work/src/sql/"
echo "an in-tree build's module" >"$work/src/sql/postgres/kalvex.so"
echo "an in-tree build's object" >"$work/src/sql/postgres/kalvex_pg.o"
make -s -C "$work/leftover-build" -f "$work/src/sql/postgres/Makefile" \
    KALVEX_LIB="$build/src/libkalvex.a" KALVEX_INCLUDE="$root/include" \
    KALVEX_BULK_INCLUDE="$root/src" >/dev/null
file -b "$work/leftover-build/kalvex.so" 2>&1 | grep -q '^ELF.*shared object' || {
    echo "an out-of-tree build did not build its own kalvex.so beside an in-tree build's" >&2
    exit 1
}
echo "ok   an out-of-tree build makes its own module, whatever the source folder holds"

# The module tested is the one built here and now, in a folder of its own.
module="$work/pg-module"
mkdir -p "$module"
make -s -C "$module" -f "$root/sql/postgres/Makefile" KALVEX_LIB="$build/src/libkalvex.a" \
    KALVEX_INCLUDE="$root/include"
bash "$root/sql/tests/pg_test.sh" "$tool" "$module"
