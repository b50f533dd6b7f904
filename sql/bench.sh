#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Decoding speed of the SQL extensions: SELECT sum(length(kalvex_decode('des',
# data, key))) over a table of 100,000 rows of 1 KiB, in PostgreSQL serial and
# with 1, 2 and 4 parallel workers (the leader kept out of the scan, so N
# workers are N processes coding), and in SQLite; beside the same query
# without the cipher (what the scan itself costs), the kalvex tool over the
# same number of bytes, and the export alone called once per row. Prints a
# Markdown table; MB are 10^6 bytes, the time is the best of the repetitions
# (KALVEX_SQL_BENCH_REPETITIONS, default 5). A second table sets
# kalvex_decode beside pgcrypto's decrypt(..., 'aes-ecb/pad:none') in
# PostgreSQL, serial, net of the scan: AES and DES on the 1 KiB rows and AES
# on 1,000,000 rows of 32 bytes, each a ratio from this run, with its target.
# Takes about a minute. KALVEX_SQL_BENCH_ROWS changes the number of 1 KiB rows
# (up to about 450,000 the table stays in the server's 512 MB of shared
# buffers), KALVEX_SQL_BENCH_SMALL_ROWS that of 32-byte rows. With --doc
# both tables are also written into docs/performance.md.
#
#   bash sql/bench.sh [--doc]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
here="$kalvex_root/sql"
kalvex_setup core tool sql
kalvex_build "$kalvex_root/build" >/dev/null
build="$kalvex_root/build"
tool="$build/tools/kalvex/kalvex"
module="$build/sql/postgres"
mkdir -p "$module"
make -s -C "$module" -f "$here/postgres/Makefile" KALVEX_LIB="$build/src/libkalvex.a" \
    KALVEX_INCLUDE="$kalvex_root/include"

source "$here/tests/pg_server.sh"
work="$(mktemp -d)"
trap 'sql_pg_stop || true; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

rows="${KALVEX_SQL_BENCH_ROWS:-100000}"
row_bytes=1024
repetitions="${KALVEX_SQL_BENCH_REPETITIONS:-5}"
key='\x0123456789abcdef'
bytes=$((rows * row_bytes))
decode_query="SELECT sum(length(kalvex_decode('des', data, '$key'))) FROM t"
scan_query="SELECT sum(length(data)) FROM t"
small_rows="${KALVEX_SQL_BENCH_SMALL_ROWS:-1000000}"
aes_key='\x000102030405060708090a0b0c0d0e0f'
kalvex_aes() { echo "SELECT sum(length(kalvex_decode('aes', data, '$aes_key'))) FROM $1"; }
pgcrypto_aes() { echo "SELECT sum(length(decrypt(data, '$aes_key', 'aes-ecb/pad:none'))) FROM $1"; }

# The best of the repetitions, in seconds, of what "$@" prints as seconds.
best_of() {
    local k best="" t
    for ((k = 0; k < repetitions; ++k)); do
        t="$("$@")"
        if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best="$t"
        fi
    done
    echo "$best"
}

row() { # label processes seconds
    awk -v label="$1" -v n="$2" -v t="$3" -v bytes="$bytes" -v rows="$rows" 'BEGIN {
        printf "| %s | %d | %.3f | %.0f | %.2f |\n", label, n, t, bytes / t / 1e6,
               t * n / rows * 1e6 }'
}

echo "Setting up PostgreSQL ($rows rows of $row_bytes bytes)..." >&2
sql_pg_start "$work" "$module" "$here/postgres/Makefile" "shared_buffers = 512MB" \
    "max_worker_processes = 8" "max_parallel_workers = 8" "jit = off"
sql_psql -c "CREATE EXTENSION kalvex" -c "CREATE EXTENSION pgcrypto" >/dev/null
sql_psql >/dev/null <<SQL
CREATE TABLE t AS
SELECT i AS id, overlay(r.b PLACING int4send(i) FROM 1) AS data
FROM generate_series(1, $rows) i,
     (SELECT decode(string_agg(md5(k::text), ''), 'hex') AS b
      FROM generate_series(1, $row_bytes / 16) k) r;
VACUUM ANALYZE t;
CREATE TABLE t32 AS
SELECT i AS id, decode(md5(i::text) || md5((-i)::text), 'hex') AS data
FROM generate_series(1, $small_rows) i;
VACUUM ANALYZE t32;
SQL

# One psql run: the settings, a warm-up, then the query timed (psql's \timing;
# the round trip on the Unix socket is well under a millisecond).
pg_time() { # workers (0: serial) query
    local workers="$1" query="$2" settings=()
    if [[ "$workers" -eq 0 ]]; then
        settings=(-c "SET max_parallel_workers_per_gather = 0")
    else
        settings=(-c "SET max_parallel_workers_per_gather = $workers"
            -c "SET parallel_setup_cost = 0" -c "SET parallel_tuple_cost = 0"
            -c "SET min_parallel_table_scan_size = 0" -c "SET parallel_leader_participation = off"
            -c "SET force_parallel_mode = on" -c "ALTER TABLE t SET (parallel_workers = $workers)")
    fi
    sql_psql "${settings[@]}" -c "$query" -c '\timing on' -c "$query" |
        sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' | awk '{ printf "%.6f\n", $1 / 1000 }'
}

# The workers the plan really launched, to show the figures are what they say.
# With one worker and the leader kept out, a parallel scan costs as much as a
# serial one, so the planner is made to put the query under a Gather
# (force_parallel_mode); with more it picks the parallel scan itself.
launched() {
    sql_psql -c "SET max_parallel_workers_per_gather = $1" -c "SET parallel_setup_cost = 0" \
        -c "SET parallel_tuple_cost = 0" -c "SET parallel_leader_participation = off" \
        -c "SET force_parallel_mode = on" \
        -c "ALTER TABLE t SET (parallel_workers = $1)" \
        -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF) $decode_query" |
        sed -n 's/.*Workers Launched: //p'
}

# The targets, serial, net of the scan of the same table.
scan_1k="$(best_of pg_time 0 "$scan_query")"
des_1k="$(best_of pg_time 0 "$decode_query")"
aes_1k="$(best_of pg_time 0 "$(kalvex_aes t)")"
pgcrypto_1k="$(best_of pg_time 0 "$(pgcrypto_aes t)")"
scan_32="$(best_of pg_time 0 "SELECT sum(length(data)) FROM t32")"
aes_32="$(best_of pg_time 0 "$(kalvex_aes t32)")"
pgcrypto_32="$(best_of pg_time 0 "$(pgcrypto_aes t32)")"
targets="$(awk -v s1="$scan_1k" -v d1="$des_1k" -v a1="$aes_1k" -v p1="$pgcrypto_1k" \
    -v s32="$scan_32" -v a32="$aes_32" -v p32="$pgcrypto_32" -v bytes="$bytes" \
    -v rows="$rows" -v small="$small_rows" 'function net(t, s) { return t > s ? t - s : 1e-9 }
    function line(label, value, target, met) {
        printf "| %s | %s | %s | %s |\n", label, value, target, met ? "yes" : "no" }
    BEGIN {
        print "| PostgreSQL, serial, net of the scan | this run | target | met |"
        print "|---|---:|---:|---|"
        r = net(a1, s1) / net(p1, s1)
        line(sprintf("AES, %d rows of 1 KiB: `kalvex_decode` / pgcrypto `decrypt` (%.3f s / %.3f s)", rows, net(a1, s1), net(p1, s1)), sprintf("%.2f", r), "≤ 0.30", r <= 0.30)
        g = bytes / net(d1, s1) / 1e9
        line(sprintf("DES, %d rows of 1 KiB: `kalvex_decode`, GB/s (%.3f s)", rows, net(d1, s1)), sprintf("%.2f", g), "≥ 1.0", g >= 1.0)
        r = net(a32, s32) / net(p32, s32)
        line(sprintf("AES, %d rows of 32 bytes: `kalvex_decode` / pgcrypto `decrypt` (%.3f s / %.3f s)", small, net(a32, s32), net(p32, s32)), sprintf("%.2f", r), "≤ 0.5", r <= 0.5)
    }')"

# The tables go to a file first, then to standard output (and with --doc
# into docs/performance.md).
exec 3>&1 >"$work/tables.md"
echo "| query | processes coding | seconds | MB/s | µs per row and process |"
echo "|---|---:|---:|---:|---:|"
row "PostgreSQL, scan only: \`sum(length(data))\`, serial" 1 "$scan_1k"
row "PostgreSQL, \`kalvex_decode('des', ...)\`, serial" 1 "$des_1k"
for workers in 1 2 4; do
    got="$(launched "$workers")"
    label="$workers parallel workers"
    [[ "$workers" -eq 1 ]] && label="1 parallel worker"
    row "PostgreSQL, \`kalvex_decode('des', ...)\`, $label (launched: $got)" \
        "$workers" "$(best_of pg_time "$workers" "$decode_query")"
done
sql_pg_stop

echo "Setting up SQLite..." >&2
sqlite_time() { # query
    {
        echo ".load $build/sql/sqlite/kalvex"
        echo "CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB);"
        echo "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < $rows)"
        echo "INSERT INTO t SELECT i, randomblob($row_bytes) FROM c;"
        echo "$1;"
        echo ".timer on"
        echo "$1;"
    } | sqlite3 -batch :memory: | sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p'
}
sqlite_decode="SELECT sum(length(kalvex_decode('des', data, x'0123456789abcdef'))) FROM t"
row "SQLite (in memory), scan only: \`sum(length(data))\`" 1 \
    "$(best_of sqlite_time "SELECT sum(length(data)) FROM t")"
row "SQLite (in memory), \`kalvex_decode('des', ...)\`" 1 "$(best_of sqlite_time "$sqlite_decode")"

# The tool over the same number of bytes, file in the page cache, output
# discarded: 1 MiB per DecodeArrayDES call instead of 1 KiB.
head -c "$bytes" /dev/urandom >"$work/data"
tool_time() {
    local started ended
    started="$(date +%s.%N)"
    "$tool" decode --cipher des --key 0123456789abcdef --in "$work/data" --out - \
        --no-progress >/dev/null
    ended="$(date +%s.%N)"
    awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.6f\n", b - a }'
}
row "kalvex tool, \`decode --cipher des\`, same bytes (whole process)" 1 "$(best_of tool_time)"
cc -O2 -I"$kalvex_root/include" -o "$work/bench_export" "$here/bench_export.c" \
    "$build/src/libkalvex.a"
row "\`DecodeArrayDES\` alone, one call per 1 KiB row" 1 \
    "$("$work/bench_export" "$rows" "$row_bytes")"
echo
echo "$(nproc) CPUs; $(uptime | sed 's/.*load average/load average/')."
echo
echo "$targets"
exec >&3 3>&-
cat "$work/tables.md"
if [[ "${1:-}" == --doc ]]; then
    python3 "$kalvex_root/scripts/doc_tables.py" "$kalvex_root/docs/performance.md" sql-tables \
        <"$work/tables.md"
    echo "SQL tables written to docs/performance.md" >&2
fi
