#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The SQLite extension through the sqlite3 shell: published vectors, a table
# of cases against the kalvex tool, round trips, the trailing partial block,
# NULLs, the errors and their messages, the forms of the pieces text, values
# of 16 MiB, the deterministic and innocuous flags, loading from a C host
# program, and the README's SQLite example.
#
#   bash sql/tests/sqlite_test.sh TOOL EXTENSION
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$1"
extension="$2"
source "$here/lib.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
db="$work/test.db"

# Runs the SQL on standard input in the shell with the extension loaded;
# output in list mode ("|" between columns).
sql_lite() {
    { echo ".load $extension"; cat; } | sqlite3 -bail -batch "$db" "$@"
}

sql_check "the module carries the library (no libkalvex.so needed)" "" \
    "$(sql_needed_libkalvex "$extension")"
sql_check "the module exports only its entry point" "sqlite3_kalvex_init" \
    "$(nm -D --defined-only "$extension" | awk '$2 == "T" {print $3}' | xargs)"

sql_make_cases "$tool" "$work"
sql_lite <<'SQL'
CREATE TABLE cases (id INTEGER PRIMARY KEY, cipher TEXT, key BLOB, plain BLOB, encoded BLOB,
                    decoded BLOB, pieces TEXT);
SQL
sql_lite <"$work/cases.sqlite.sql"

# FIPS 46 / 81 (DES), FIPS 197 C.1 (AES-128), the usual RC4 strings (given
# as TEXT, which counts as its bytes), the block ciphers also with a trailing
# partial block, which must come out unchanged.
sql_check "published vectors" "" "$(sql_lite <<'SQL'
SELECT name FROM (
  SELECT 'des encode' AS name, kalvex_encode('des', x'0123456789abcdef', x'133457799bbcdff1')
                               = x'85e813540f0ab405' AS ok
  UNION ALL SELECT 'des decode', kalvex_decode('des', x'85e813540f0ab405', x'133457799bbcdff1')
                               = x'0123456789abcdef'
  UNION ALL SELECT 'des tail', kalvex_encode('DES', x'0123456789abcdef0102', x'133457799bbcdff1')
                               = x'85e813540f0ab4050102'
  UNION ALL SELECT 'aes encode', kalvex_encode('aes', x'00112233445566778899aabbccddeeff',
                                               x'000102030405060708090a0b0c0d0e0f')
                               = x'69c4e0d86a7b0430d8cdb78070b4c55a'
  UNION ALL SELECT 'aes decode', kalvex_decode('Aes', x'69c4e0d86a7b0430d8cdb78070b4c55a01020304',
                                               x'000102030405060708090a0b0c0d0e0f')
                               = x'00112233445566778899aabbccddeeff01020304'
  UNION ALL SELECT 'rc4 Key', kalvex_encode('rc4', 'Plaintext', 'Key') = x'bbf316e8d940af0ad3'
  UNION ALL SELECT 'rc4 Wiki', kalvex_encode('rc4', 'pedia', 'Wiki') = x'1021bf0420'
  UNION ALL SELECT 'rc4 Secret', kalvex_decode('rc4', x'45a01f645fc35b383552544b9bf5', 'Secret')
                               = CAST('Attack at dawn' AS BLOB)
) WHERE NOT ok;
SQL
)"

# TEXT counts as its UTF-8 bytes whatever the database's encoding: a UTF-16
# database holds text as UTF-16, and the functions must still see the bytes
# the tool sees (the keys of 8 and 16 UTF-8 bytes below are 14 and 30 bytes
# in UTF-16). The text comes from a table column and the keys are literals,
# as in an UPDATE; the answers are the tool's on the UTF-8 bytes.
text='Grüße aus Köln, 東京!'
declare -A text_keys=([des]='schlüss' [idea]='Schlüssel-16byt' [aes]='Schlüssel-16byt' [rc4]='clé')
printf '%s' "$text" >"$work/text"
text_query="SELECT (SELECT encoding FROM pragma_encoding),"
want_text=""
for cipher in des idea aes rc4; do
    key="${text_keys[$cipher]}"
    for direction in encode decode; do
        "$tool" "$direction" --cipher "$cipher" --key "$(printf '%s' "$key" | od -An -v -tx1 | tr -d ' \n')" \
            --in "$work/text" --out "$work/text.$cipher.$direction" --no-progress
        want_text+="$(sql_hex "$work/text.$cipher.$direction")|"
        text_query+=" lower(hex(kalvex_$direction('$cipher', body, '$key'))),"
    done
done
"$tool" encode --cipher rc4 --key "$(printf 'clé' | od -An -v -tx1 | tr -d ' \n')" --pieces 3,23 \
    --in "$work/text" --out "$work/text.pieces" --no-progress
want_text+="$(sql_hex "$work/text.pieces")"
text_query+=" lower(hex(kalvex_rc4(body, 'clé', '3,23'))) FROM t;"
for encoding in UTF-8 UTF-16le UTF-16be; do
    rm -f "$work/text.db"
    sql_check "TEXT as its UTF-8 bytes in a $encoding database" "$encoding|$want_text" \
        "$(sqlite3 -bail -batch "$work/text.db" 2>&1 <<SQL
PRAGMA encoding = '$encoding';
CREATE TABLE t (body TEXT);
INSERT INTO t VALUES ('$text');
.load $extension
$text_query
SQL
)"
done

total=$sql_case_count
single=$((sql_case_count - sql_piece_case_count))
wrong_cases() { sql_wrong_cases sql_lite group_concat "$@"; }
sql_check "encode and decode against the tool" "$single rows, wrong: none" "$(wrong_cases "
    kalvex_encode(cipher, plain, key) IS NOT encoded
    OR kalvex_decode(cipher, plain, key) IS NOT decoded" "pieces IS NULL")"
sql_check "RC4 in pieces against the tool's --pieces" "$sql_piece_case_count rows, wrong: none" \
    "$(wrong_cases "kalvex_rc4(plain, key, pieces) IS NOT encoded" "pieces IS NOT NULL")"
sql_check "round trips, every cipher" "$total rows, wrong: none" "$(wrong_cases "
    (CASE WHEN pieces IS NULL
          THEN kalvex_decode(cipher, kalvex_encode(cipher, plain, key), key)
          ELSE kalvex_rc4(kalvex_rc4(plain, key, pieces), key, pieces) END) IS NOT plain")"
sql_check "the trailing partial block stays as it is" "0" "$(sql_lite <<'SQL'
SELECT count(*) FROM (
    SELECT *, length(plain) - length(plain) % (CASE WHEN lower(cipher) = 'aes' THEN 16 ELSE 8 END)
              AS whole
    FROM cases WHERE lower(cipher) <> 'rc4')
WHERE substr(kalvex_encode(cipher, plain, key), whole + 1) IS NOT substr(plain, whole + 1)
   OR substr(kalvex_decode(cipher, plain, key), whole + 1) IS NOT substr(plain, whole + 1);
SQL
)"
sql_check "empty data gives an empty BLOB" "blob|0|blob|0" "$(sql_lite <<'SQL'
SELECT typeof(kalvex_encode('idea', x'', x'000102030405060708090a0b0c0d0e0f')),
       length(kalvex_decode('rc4', x'', x'01')),
       typeof(kalvex_rc4(x'', x'01', '')), length(kalvex_rc4(x'', x'01', '[]'));
SQL
)"

sql_check "NULL in any argument gives NULL" "1" "$(sql_lite <<'SQL'
SELECT min(v IS NULL) FROM (
  SELECT kalvex_encode(NULL, x'00', x'0001020304050607') AS v
  UNION ALL SELECT kalvex_encode('des', NULL, x'0001020304050607')
  UNION ALL SELECT kalvex_encode('des', x'00', NULL)
  UNION ALL SELECT kalvex_decode(NULL, x'00', x'0001020304050607')
  UNION ALL SELECT kalvex_decode('des', NULL, x'0001020304050607')
  UNION ALL SELECT kalvex_decode('des', x'00', NULL)
  UNION ALL SELECT kalvex_decode('no such cipher', NULL, x'01')
  UNION ALL SELECT kalvex_rc4(NULL, x'01', '1')
  UNION ALL SELECT kalvex_rc4(x'00', NULL, '1')
  UNION ALL SELECT kalvex_rc4(x'00', x'01', NULL));
SQL
)"

# The pieces as text: the tool's "N,N,..." with or without spaces, a JSON
# array (what json_array makes), a single number.
sql_check "the forms of the pieces" "1|1|1|1|1|1" "$(sql_lite <<'SQL'
WITH c AS (SELECT * FROM cases WHERE pieces = '3,0,14')
SELECT kalvex_rc4(plain, key, '3,0,14') = encoded,
       kalvex_rc4(plain, key, ' 3 , 0 , 14 ') = encoded,
       kalvex_rc4(plain, key, '[3,0,14]') = encoded,
       kalvex_rc4(plain, key, json_array(3, 0, 14)) = encoded,
       kalvex_rc4(plain, key, '+3,0,14') = encoded,
       kalvex_rc4(plain, key, length(plain)) = kalvex_encode('rc4', plain, key)
FROM c;
SQL
)"

# Every bad argument is an error with the same message as in PostgreSQL.
# No message repeats the text of an argument (a key given in the cipher's or
# the pieces' place would be logged); they name the valid choices instead.
# A number is no key and no data; a key of hex digits given as text is
# pointed at the x'...' literal.
unknown_cipher="kalvex: unknown cipher (not shown, as it may be a key); the ciphers are des, idea, aes and rc4"
not_pieces="kalvex: the pieces must be byte counts separated by commas, as '16,16,5' or '[16,16,5]' (the text given is not shown, as it may be a key)"
while IFS='|' read -r statement message; do
    [[ -z "$statement" ]] && continue
    message="${message/UNKNOWN_CIPHER/$unknown_cipher}"
    message="${message/NOT_PIECES/$not_pieces}"
    status=0
    output="$(sql_lite <<<"$statement" 2>&1)" || status=$?
    sql_check "error: $statement" "failed: $message" \
        "$( ((status != 0)) && echo "failed: $(grep -o 'kalvex: .*' <<<"$output")" || echo "no error: $output")"
done <<'CASES'
SELECT kalvex_encode('des', x'0001', x'0102030405');|kalvex: a DES key has 8 bytes, got 5
SELECT kalvex_decode('des', x'', x'0102030405060708090a');|kalvex: a DES key has 8 bytes, got 10
SELECT kalvex_encode('idea', x'00', x'0102030405060708');|kalvex: an IDEA key has 16 bytes, got 8
SELECT kalvex_decode('AES', x'00', zeroblob(24));|kalvex: an AES key has 16 bytes, got 24
SELECT kalvex_encode('rc4', x'00', x'');|kalvex: an RC4 key has 1 to 256 bytes, got 0
SELECT kalvex_decode('Rc4', x'00', zeroblob(257));|kalvex: an RC4 key has 1 to 256 bytes, got 257
SELECT kalvex_encode('des', x'00', '0123456789abcdef');|kalvex: a DES key has 8 bytes, got 16 (all hex digits: a key in hex is written x'...')
SELECT kalvex_encode('aes', x'00', '0x000102030405060708090A0B0C0D0E0F');|kalvex: an AES key has 16 bytes, got 34 (all hex digits: a key in hex is written x'...')
SELECT kalvex_rc4(x'00', printf('%.300c', 'a'), '1');|kalvex: an RC4 key has 1 to 256 bytes, got 300 (all hex digits: a key in hex is written x'...')
SELECT kalvex_encode('des', x'00', '0123456789abcdeg');|kalvex: a DES key has 8 bytes, got 16
SELECT kalvex_encode('des', x'00', '0x');|kalvex: a DES key has 8 bytes, got 2
SELECT kalvex_encode('blowfish', x'00', x'01');|UNKNOWN_CIPHER
SELECT kalvex_encode('', x'00', x'01');|UNKNOWN_CIPHER
SELECT kalvex_decode('dés', x'00', x'0102030405060708');|UNKNOWN_CIPHER
SELECT kalvex_encode('my-rc4-passphrase-2007', x'00', x'01');|UNKNOWN_CIPHER
SELECT kalvex_encode('des', 1234, x'0102030405060708');|kalvex: the data is an INTEGER, not bytes: give a BLOB (x'...') or TEXT
SELECT kalvex_decode('rc4', x'00', 42);|kalvex: the key is an INTEGER, not bytes: give a BLOB (x'...') or TEXT
SELECT kalvex_encode('rc4', 2.5, x'01');|kalvex: the data is a REAL, not bytes: give a BLOB (x'...') or TEXT
SELECT kalvex_rc4(x'00', 1e3, '1');|kalvex: the key is a REAL, not bytes: give a BLOB (x'...') or TEXT
SELECT kalvex_rc4(7, x'01', '1');|kalvex: the data is an INTEGER, not bytes: give a BLOB (x'...') or TEXT
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3,4');|kalvex: the pieces add up to 7 bytes but the data has 10
SELECT kalvex_rc4(x'00010203040506070809', x'01', '');|kalvex: the pieces add up to 0 bytes but the data has 10
SELECT kalvex_rc4(x'00010203040506070809', x'01', '2147483647,2147483647');|kalvex: the pieces add up to 4294967294 bytes but the data has 10
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3,-1,8');|kalvex: piece 2 is negative; a piece is a count of bytes
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3,99999999999');|kalvex: piece 2 is more than one CodeRC4 call takes (2147483647 bytes)
SELECT kalvex_rc4(x'00010203040506070809', x'01', '-99999999999');|kalvex: piece 1 is negative; a piece is a count of bytes
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3,,7');|NOT_PIECES
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3,7,');|NOT_PIECES
SELECT kalvex_rc4(x'00010203040506070809', x'01', '[3,7');|NOT_PIECES
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3;7');|NOT_PIECES
SELECT kalvex_rc4(x'00010203040506070809', x'01', '3 7');|NOT_PIECES
SELECT kalvex_rc4(x'00010203040506070809', x'01', 'my-rc4-passphrase-2007');|NOT_PIECES
SELECT kalvex_rc4(x'00010203', x'', '4');|kalvex: an RC4 key has 1 to 256 bytes, got 0
CASES

# Values of 16 MiB and 5 bytes, read and written with the shell's readfile()
# and writefile(), against the tool's output for the same file.
big="$work/big"
sql_make_big "$tool" "$big"
sql_lite >/dev/null <<SQL
CREATE TABLE big AS SELECT readfile('$big.plain') AS v;
SELECT writefile('$big.des.sql', kalvex_encode('des', v, x'${big_keys[des]}')),
       writefile('$big.idea.sql', kalvex_encode('idea', v, x'${big_keys[idea]}')),
       writefile('$big.aes.sql', kalvex_encode('aes', v, x'${big_keys[aes]}')),
       writefile('$big.rc4.sql', kalvex_encode('rc4', v, x'${big_keys[rc4]}')),
       writefile('$big.pieces.sql', kalvex_rc4(v, x'${big_keys[rc4]}', '$big_pieces')),
       writefile('$big.back.sql', kalvex_decode('aes', kalvex_encode('aes', v, x'${big_keys[aes]}'),
                                                x'${big_keys[aes]}'))
FROM big;
SQL
for kind in des idea aes rc4 pieces; do
    sql_check "16 MiB, $kind, against the tool" "same" \
        "$(cmp -s "$big.$kind" "$big.$kind.sql" && echo same || echo differs)"
done
sql_check "16 MiB, AES round trip" "same" \
    "$(cmp -s "$big.plain" "$big.back.sql" && echo same || echo differs)"

# Deterministic: allowed in an expression index and a generated column.
# Innocuous: allowed in a view also when the schema is not trusted.
sql_check "deterministic and innocuous" "$single|$single" "$(sql_lite <<'SQL'
CREATE INDEX cases_plain ON cases (kalvex_decode(cipher, encoded, key)) WHERE pieces IS NULL;
ALTER TABLE cases ADD COLUMN back BLOB
    GENERATED ALWAYS AS (kalvex_decode(cipher, encoded, key)) VIRTUAL;
CREATE VIEW decoded AS SELECT id, kalvex_decode(cipher, encoded, key) AS plain FROM cases;
PRAGMA trusted_schema = OFF;
SELECT (SELECT count(*) FROM cases WHERE pieces IS NULL AND back = plain),
       (SELECT count(*) FROM decoded d JOIN cases c USING (id) WHERE c.pieces IS NULL
        AND d.plain = c.plain);
SQL
)"

cc -o "$work/sqlite_host" "$here/sqlite_host.c" -lsqlite3
sql_check "a host program loads it with sqlite3_load_extension" "85e813540f0ab405" \
    "$("$work/sqlite_host" "$extension" \
        "SELECT kalvex_encode('des', x'0123456789abcdef', x'133457799bbcdff1')")"

# The README's SQLite example, run as it is written, gives the output shown.
doc="$root/sql/README.md"
if [[ -f "$doc" ]] && grep -qx '<!-- example: sqlite -->' "$doc"; then
    rm -f "$db"
    sql_check "the SQLite example of the README" \
        "$(sql_example "$doc" "example: sqlite output" | sql_trim)" \
        "$(cd "$(dirname "$extension")" && sql_example "$doc" "example: sqlite" |
            sqlite3 -bail -batch "$db" 2>&1 | sql_trim)"
fi

sql_finish "SQLite extension"
