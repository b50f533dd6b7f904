#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The PostgreSQL extension against a real server of its own (see
# pg_server.sh): the functions' declarations, published vectors, a table of
# cases against the kalvex tool, round trips, the trailing partial block,
# toasted values and keys, NULLs, the errors with their SQLSTATE, values of
# 16 MiB, a parallel query against a serial one, an expression index, the
# extension created by a database owner, and the README's examples.
#
#   bash sql/tests/pg_test.sh TOOL MODULE_BUILD_DIR
#
# TOOL is the kalvex tool; MODULE_BUILD_DIR the folder where
# sql/postgres/Makefile built kalvex.so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$1"
module="$2"
source "$here/lib.sh"
source "$here/pg_server.sh"

work="$(mktemp -d)"
cleanup() {
    local status=$?
    if ((status != 0)) && [[ -f "$work/pg-run/server.log" ]]; then
        echo "--- server log (last lines)" >&2
        tail -n 30 "$work/pg-run/server.log" >&2
    fi
    sql_pg_stop || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

sql_check "the module carries the library (no libkalvex.so needed)" "" \
    "$(sql_needed_libkalvex "$module/kalvex.so")"
sql_check "the module exports only its SQL entry points" \
    "Pg_magic_func kalvex_decode kalvex_encode kalvex_rc4 pg_finfo_kalvex_decode pg_finfo_kalvex_encode pg_finfo_kalvex_rc4" \
    "$(nm -D --defined-only "$module/kalvex.so" | awk '$2 == "T" {print $3}' | sort | xargs)"

sql_make_cases "$tool" "$work"
sql_pg_start "$work" "$module" "$root/sql/postgres/Makefile" \
    "max_worker_processes = 8" "max_parallel_workers = 8"
sql_psql -c "CREATE EXTENSION kalvex"

# The server runs the module built in MODULE_BUILD_DIR, from the private
# tree: the installed file is that one, and the backend that called a
# function has exactly that file mapped (not one of the source tree or of
# the system).
installed_module="$sql_pg_tree$(pg_config --pkglibdir)/kalvex.so"
sql_check "the private tree holds the module just built" "same" \
    "$([[ ! -L "$installed_module" ]] && cmp -s "$module/kalvex.so" "$installed_module" &&
        echo same || echo "differs, is a link or is missing")"
sql_check "the server runs the module of the private tree" "$(realpath "$installed_module")" \
    "$(sql_psql -c "SELECT kalvex_encode('des', '\\x00', '\\x0000000000000000')" \
        -c "SELECT pg_read_file('/proc/self/maps')" | awk '/kalvex[^\/]*\.so/ {print $6}' | sort -u |
        xargs -r -n1 realpath)"
sql_psql <<'SQL'
CREATE TABLE cases (id int PRIMARY KEY, cipher text, key bytea, plain bytea, encoded bytea,
                    decoded bytea, pieces int[]);
SQL
sql_psql -f "$work/cases.pg.sql"

sql_check "declared STRICT IMMUTABLE PARALLEL SAFE" \
    "kalvex_decode:t/i/s kalvex_encode:t/i/s kalvex_rc4:t/i/s" \
    "$(sql_psql -c "SELECT string_agg(format('%s:%s/%s/%s', proname, proisstrict, provolatile,
                                             proparallel), ' ' ORDER BY proname)
                    FROM pg_proc WHERE proname LIKE 'kalvex%'")"

# Published vectors: FIPS 46 / 81 (DES), FIPS 197 appendix C.1 (AES-128), and
# the usual RC4 test strings; the block ciphers also with a trailing partial
# block, which must come out unchanged.
sql_check "published vectors" "" "$(sql_psql <<'SQL'
SELECT name FROM (VALUES
  ('des encode', kalvex_encode('des', '\x0123456789abcdef', '\x133457799bbcdff1')
                 = '\x85e813540f0ab405'),
  ('des decode', kalvex_decode('des', '\x85e813540f0ab405', '\x133457799bbcdff1')
                 = '\x0123456789abcdef'),
  ('des tail',   kalvex_encode('des', '\x0123456789abcdef0102', '\x133457799bbcdff1')
                 = '\x85e813540f0ab4050102'),
  ('aes encode', kalvex_encode('aes', '\x00112233445566778899aabbccddeeff',
                               '\x000102030405060708090a0b0c0d0e0f')
                 = '\x69c4e0d86a7b0430d8cdb78070b4c55a'),
  ('aes decode', kalvex_decode('aes', '\x69c4e0d86a7b0430d8cdb78070b4c55a01020304',
                               '\x000102030405060708090a0b0c0d0e0f')
                 = '\x00112233445566778899aabbccddeeff01020304'),
  ('rc4 Key',    kalvex_encode('rc4', 'Plaintext', 'Key') = '\xbbf316e8d940af0ad3'),
  ('rc4 Wiki',   kalvex_encode('rc4', 'pedia', 'Wiki') = '\x1021bf0420'),
  ('rc4 Secret', kalvex_decode('rc4', '\x45a01f645fc35b383552544b9bf5', 'Secret')
                 = 'Attack at dawn')
) v(name, ok) WHERE NOT ok
SQL
)"

total=$sql_case_count
single=$((sql_case_count - sql_piece_case_count))
wrong_cases() { sql_wrong_cases sql_psql string_agg "$@"; }
sql_check "encode against the tool" "$single rows, wrong: none" "$(wrong_cases \
    "kalvex_encode(cipher, plain, key) IS DISTINCT FROM encoded" "pieces IS NULL")"
sql_check "decode against the tool" "$single rows, wrong: none" "$(wrong_cases \
    "kalvex_decode(cipher, plain, key) IS DISTINCT FROM decoded" "pieces IS NULL")"
sql_check "RC4 in pieces against the tool's --pieces" \
    "$sql_piece_case_count rows, wrong: none" "$(wrong_cases \
    "kalvex_rc4(plain, key, pieces) IS DISTINCT FROM encoded" "pieces IS NOT NULL")"
sql_check "round trips, every cipher" "$total rows, wrong: none" "$(wrong_cases "
    CASE WHEN pieces IS NULL
         THEN kalvex_decode(cipher, kalvex_encode(cipher, plain, key), key)
         ELSE kalvex_rc4(kalvex_rc4(plain, key, pieces), key, pieces) END
    IS DISTINCT FROM plain")"
sql_check "the trailing partial block stays as it is" "0" "$(sql_psql -c "
    SELECT count(*) FROM (
        SELECT *, length(plain) - length(plain) % CASE WHEN lower(cipher) = 'aes' THEN 16 ELSE 8 END
                  AS whole
        FROM cases WHERE lower(cipher) <> 'rc4') c
    WHERE substr(kalvex_encode(cipher, plain, key), whole + 1) <> substr(plain, whole + 1)
       OR substr(kalvex_decode(cipher, plain, key), whole + 1) <> substr(plain, whole + 1)")"
sql_check "the table holds compressed and out-of-line values" "t|t" "$(sql_psql -c "
    SELECT bool_or(pg_column_compression(plain) IS NOT NULL),
           (SELECT pg_relation_size(reltoastrelid) > 0 FROM pg_class WHERE relname = 'cases')
    FROM cases")"

# A key stored compressed reaches the functions toasted: the detoasted copy
# is coded with and wiped. The plain-storage filler forces the row to be
# toasted, and the key is the only column that can give way.
sql_check "a compressed key" "t|t|t" "$(sql_psql <<'SQL'
CREATE TABLE toasted_keys (filler bytea, key bytea, data bytea);
ALTER TABLE toasted_keys ALTER filler SET STORAGE PLAIN;
INSERT INTO toasted_keys
    VALUES (decode(repeat('00', 1900), 'hex'), decode(repeat('a5', 256), 'hex'), '\x00112233');
SELECT pg_column_compression(key) IS NOT NULL,
       kalvex_encode('rc4', data, key) = kalvex_encode('rc4', data, decode(repeat('a5', 256), 'hex')),
       kalvex_rc4(data, key, '{1,3}') = kalvex_rc4(data, decode(repeat('a5', 256), 'hex'), '{1,3}')
FROM toasted_keys;
SQL
)"

sql_check "NULL in any argument gives NULL" "t" "$(sql_psql <<'SQL'
SELECT bool_and(v IS NULL) FROM (VALUES
  (kalvex_encode(NULL, '\x00', '\x0001020304050607')),
  (kalvex_encode('des', NULL, '\x0001020304050607')),
  (kalvex_encode('des', '\x00', NULL)),
  (kalvex_decode(NULL, '\x00', '\x0001020304050607')),
  (kalvex_decode('des', NULL, '\x0001020304050607')),
  (kalvex_decode('des', '\x00', NULL)),
  (kalvex_decode('no such cipher', NULL, '\x01')),
  (kalvex_rc4(NULL, '\x01', '{1}')),
  (kalvex_rc4('\x00', NULL, '{1}')),
  (kalvex_rc4('\x00', '\x01', NULL))
) t(v)
SQL
)"

# Every bad argument is an ERROR with SQLSTATE 22023 and the message below:
# the statements as written, then the pieces of kalvex_rc4 over one 10-byte
# value and one key.
sql_check "errors: SQLSTATE and message" "" "$(sql_psql -v unknown_cipher="kalvex: unknown cipher \
(not shown, as it may be a key); the ciphers are des, idea, aes and rc4" <<'SQL'
CREATE FUNCTION pg_temp.error_of(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE statement;
    RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
    RETURN SQLSTATE || ' ' || SQLERRM;
END $$;
WITH statements(statement, message) AS (VALUES
  ($q$SELECT kalvex_encode('des', '\x0001', '\x0102030405')$q$,
   'kalvex: a DES key has 8 bytes, got 5'),
  ($q$SELECT kalvex_decode('des', '\x', '\x0102030405060708090a')$q$,
   'kalvex: a DES key has 8 bytes, got 10'),
  ($q$SELECT kalvex_encode('idea', '\x00', '\x0102030405060708')$q$,
   'kalvex: an IDEA key has 16 bytes, got 8'),
  ($q$SELECT kalvex_decode('AES', '\x00', decode(repeat('01', 24), 'hex'))$q$,
   'kalvex: an AES key has 16 bytes, got 24'),
  ($q$SELECT kalvex_encode('rc4', '\x00', '\x')$q$,
   'kalvex: an RC4 key has 1 to 256 bytes, got 0'),
  ($q$SELECT kalvex_decode('Rc4', '\x00', decode(repeat('01', 257), 'hex'))$q$,
   'kalvex: an RC4 key has 1 to 256 bytes, got 257'),
  -- A key of hex digits without \x is text: the message says how to write it.
  ($q$SELECT kalvex_encode('des', '\x00', '0123456789abcdef')$q$,
   $m$kalvex: a DES key has 8 bytes, got 16 (all hex digits: a key in hex is written '\x...' or decode('...', 'hex'))$m$),
  ($q$SELECT kalvex_decode('idea', '\x00', '0x000102030405060708090a0b0c0d0e0f')$q$,
   $m$kalvex: an IDEA key has 16 bytes, got 34 (all hex digits: a key in hex is written '\x...' or decode('...', 'hex'))$m$),
  ($q$SELECT kalvex_rc4('\x00', repeat('ab', 150)::bytea, '{1}')$q$,
   $m$kalvex: an RC4 key has 1 to 256 bytes, got 300 (all hex digits: a key in hex is written '\x...' or decode('...', 'hex'))$m$),
  ($q$SELECT kalvex_encode('des', '\x00', 'not-hex!0123')$q$,
   'kalvex: a DES key has 8 bytes, got 12'),
  -- No message repeats the cipher's text: it may be a key in the wrong place.
  ($q$SELECT kalvex_encode('blowfish', '\x00', '\x01')$q$, :'unknown_cipher'),
  ($q$SELECT kalvex_encode('', '\x00', '\x01')$q$, :'unknown_cipher'),
  ($q$SELECT kalvex_decode(' des', '\x00', '\x0102030405060708')$q$, :'unknown_cipher'),
  ($q$SELECT kalvex_decode('dés', '\x00', '\x0102030405060708')$q$, :'unknown_cipher'),
  ($q$SELECT kalvex_encode('my-rc4-passphrase-2007', '\x00', '\x01')$q$, :'unknown_cipher'),
  ($q$SELECT kalvex_rc4('\x00010203', '\x01', '{{1,1},{1,1}}')$q$,
   'kalvex: the pieces must be a one-dimensional array'),
  ($q$SELECT kalvex_rc4('\x00010203', '\x', '{4}')$q$,
   'kalvex: an RC4 key has 1 to 256 bytes, got 0')
), pieces(pieces, message) AS (VALUES
  ('{3,4}', 'kalvex: the pieces add up to 7 bytes but the data has 10'),
  ('{3,4,4}', 'kalvex: the pieces add up to 11 bytes but the data has 10'),
  ('{}', 'kalvex: the pieces add up to 0 bytes but the data has 10'),
  ('{2147483647,2147483647}', 'kalvex: the pieces add up to 4294967294 bytes but the data has 10'),
  ('{3,-1,8}', 'kalvex: piece 2 is negative; a piece is a count of bytes'),
  ('{3,NULL,7}', 'kalvex: piece 2 is NULL')
)
SELECT format(E'%s\n       got:  %s\n       want: %s', statement, got, want)
FROM (SELECT * FROM statements
      UNION ALL
      SELECT format($q$SELECT kalvex_rc4('\x00010203040506070809', '\x01', %L)$q$, pieces), message
      FROM pieces) v,
LATERAL (SELECT '22023 ' || message AS want, pg_temp.error_of(statement) AS got) r
WHERE got IS DISTINCT FROM want;
SQL
)"

# Values of 16 MiB and 5 bytes, from a table (stored out of line, so coded in
# the detoasted copy) and straight from a file (copied once), against the
# tool's output for the same file.
big="$work/big"
sql_make_big "$tool" "$big"
want_big=""
for file in "$big.des" "$big.idea" "$big.aes" "$big.rc4" "$big.pieces" "$big.plain"; do
    want_big+="$(md5sum <"$file" | cut -c1-32)|"
done
want_big+="t|t|t|t"
sql_check "16 MiB values against the tool" "$want_big" "$(sql_psql \
    -v file="$big.plain" -v des="\\x${big_keys[des]}" -v idea="\\x${big_keys[idea]}" \
    -v aes="\\x${big_keys[aes]}" -v rc4="\\x${big_keys[rc4]}" -v pieces="{$big_pieces}" <<'SQL'
CREATE TABLE big AS SELECT pg_read_binary_file(:'file') AS v;
SELECT md5(kalvex_encode('des', v, :'des')),
       md5(kalvex_encode('idea', v, :'idea')),
       md5(kalvex_encode('aes', v, :'aes')),
       md5(kalvex_encode('rc4', v, :'rc4')),
       md5(kalvex_rc4(v, :'rc4', :'pieces')),
       md5(kalvex_decode('des', kalvex_encode('des', pg_read_binary_file(:'file'), :'des'), :'des')),
       (SELECT pg_relation_size(reltoastrelid) > 16000000 FROM pg_class WHERE relname = 'big'),
       kalvex_decode('idea', kalvex_encode('idea', v, :'idea'), :'idea') = v,
       kalvex_decode('aes', kalvex_encode('aes', v, :'aes'), :'aes') = v,
       kalvex_rc4(kalvex_rc4(v, :'rc4', :'pieces'), :'rc4', :'pieces') = v
FROM big;
SQL
)"

# The same query serial and parallel: the workers (and only they, with the
# leader kept out of the scan) compute the functions and find the same.
sql_psql <<'SQL'
CREATE TABLE wide AS SELECT c.*, g FROM cases c, generate_series(1, 100) g;
ANALYZE wide;
SQL
query="SELECT count(*),
              count(*) FILTER (WHERE CASE WHEN pieces IS NULL
                  THEN kalvex_encode(cipher, plain, key) = encoded
                       AND kalvex_decode(cipher, plain, key) = decoded
                  ELSE kalvex_rc4(plain, key, pieces) = encoded END),
              sum(('x' || substr(md5(kalvex_decode(cipher, plain, key)), 1, 15))::bit(60)::bigint)
       FROM wide"
rows=$((total * 100))
serial="$(sql_psql -c "SET max_parallel_workers_per_gather = 0" -c "$query")"
parallel_settings=(-c "SET max_parallel_workers_per_gather = 4" -c "SET parallel_setup_cost = 0"
    -c "SET parallel_tuple_cost = 0" -c "SET min_parallel_table_scan_size = 0"
    -c "SET parallel_leader_participation = off")
plan="$(sql_psql "${parallel_settings[@]}" \
    -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) $query")"
parallel="$(sql_psql "${parallel_settings[@]}" -c "$query")"
sql_check "serial query: every row right" "$rows|$rows" "$(cut -d'|' -f1,2 <<<"$serial")"
sql_check_contains "the parallel plan has a Gather over a partial aggregate" "Partial Aggregate" \
    "$(grep -A3 Gather <<<"$plan")"
sql_check "parallel workers were launched" "yes" \
    "$(grep -Eq 'Workers Launched: [1-9]' <<<"$plan" && echo yes || echo "no: $plan")"
sql_check "parallel query equals the serial one" "$serial" "$parallel"

sql_check "usable in an expression index" "t" "$(sql_psql -c "
    CREATE INDEX wide_plain ON wide (md5(kalvex_decode(cipher, encoded, key)))
        WHERE pieces IS NULL" \
    -c "SELECT count(*) = 0 FROM pg_index WHERE NOT indisvalid")"

# A trusted extension: the owner of a database creates it without being a
# superuser.
sql_psql -c "CREATE ROLE kalvex_owner LOGIN" -c "CREATE DATABASE kalvex_owned OWNER kalvex_owner"
sql_check "a database owner creates the extension" "\\x8ca64de9c1b123a7" "$(psql -X -q -A -t \
    -v ON_ERROR_STOP=1 -h "$sql_pg_run" -U kalvex_owner -d kalvex_owned \
    -c "CREATE EXTENSION kalvex" \
    -c "SELECT kalvex_encode('des', '\\x0000000000000000', '\\x0000000000000000')")"

# The READMEs' examples, run as they are written, give the output shown:
# the migration of sql/README.md and the first query of the README.
for example in "sql/README.md:migration" "README.md:first query"; do
    doc="$root/${example%%:*}" name="${example#*:}"
    grep -qx "<!-- example: $name -->" "$doc" || {
        echo "no example '$name' in $doc" >&2
        exit 1
    }
    sql_psql -c "SET client_min_messages = warning" -c "DROP TABLE IF EXISTS customers"
    sql_check "the $name example of ${doc#"$root"/}" \
        "$(sql_example "$doc" "example: $name output" | sql_trim)" \
        "$(sql_example "$doc" "example: $name" |
            psql -X -v ON_ERROR_STOP=1 -h "$sql_pg_run" -U postgres -d kalvex_test 2>&1 | sql_trim)"
done

sql_finish "PostgreSQL extension"
