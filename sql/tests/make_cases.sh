# SPDX-License-Identifier: MIT
# Sourced by the SQL tests. sql_make_cases TOOL WORK writes the table of cases
# with the outputs the kalvex tool gives for them, as SQL for PostgreSQL
# (WORK/cases.pg.sql) and SQLite (WORK/cases.sqlite.sql):
#
#   cases(id, cipher, key, plain, encoded, decoded, pieces)
#
# `encoded` and `decoded` are the tool's encode and decode of `plain` (decode
# of arbitrary bytes, not only a round trip); `pieces` is set for RC4 coded in
# several CodeRC4 calls (the tool's --pieces), NULL otherwise. The cipher
# names come in mixed case on purpose. The sizes cover empty data, partial
# blocks on both sides of each block size, and values PostgreSQL stores out
# of line (random 4099 bytes) or compressed (6000 zero bytes).
# A random key of $1 bytes in hex.
sql_random_key() { head -c "$1" /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }

sql_make_cases() {
    local tool="$1" work="$2"
    local id=0 cipher key_len len
    mkdir -p "$work/cases"
    : >"$work/cases.pg.sql"
    : >"$work/cases.sqlite.sql"

    sql_emit_case() { # cipher-as-written key-hex plain-file pieces(comma list or empty)
        local name="$1" key="$2" plain="$3" pieces="$4" lower base
        lower="$(tr 'A-Z' 'a-z' <<<"$name")"
        base="$work/cases/$id"
        local piece_args=()
        [[ -n "$pieces" ]] && piece_args=(--pieces "$pieces")
        "$tool" encode --cipher "$lower" --key "$key" "${piece_args[@]}" --in "$plain" \
            --out "$base.enc" --no-progress
        "$tool" decode --cipher "$lower" --key "$key" "${piece_args[@]}" --in "$plain" \
            --out "$base.dec" --no-progress
        local p e d pg_pieces=NULL lite_pieces=NULL
        p="$(sql_hex "$plain")"
        e="$(sql_hex "$base.enc")"
        d="$(sql_hex "$base.dec")"
        if [[ -n "$pieces" ]]; then
            pg_pieces="'{$pieces}'"
            lite_pieces="'$pieces'"
        fi
        printf "INSERT INTO cases VALUES (%d, '%s', '\\\\x%s', '\\\\x%s', '\\\\x%s', '\\\\x%s', %s);\n" \
            "$id" "$name" "$key" "$p" "$e" "$d" "$pg_pieces" >>"$work/cases.pg.sql"
        printf "INSERT INTO cases VALUES (%d, '%s', X'%s', X'%s', X'%s', X'%s', %s);\n" \
            "$id" "$name" "$key" "$p" "$e" "$d" "$lite_pieces" >>"$work/cases.sqlite.sql"
        id=$((id + 1))
    }

    for len in 0 1 7 8 9 15 16 17 33 1000 4099; do
        head -c "$len" /dev/urandom >"$work/cases/plain-$len"
    done
    head -c 6000 /dev/zero >"$work/cases/plain-zeros"

    local names=(des DES Des idea IDEA aes AES rc4 RC4)
    local n=0
    for cipher in "${names[@]}"; do
        case "$(tr 'A-Z' 'a-z' <<<"$cipher")" in
            des) key_len=8 ;;
            idea | aes) key_len=16 ;;
            rc4) key_len=$((n % 2 == 0 ? 5 : 16)) ;;
        esac
        for len in 0 1 7 8 9 15 16 17 33 1000 4099 zeros; do
            sql_emit_case "$cipher" "$(sql_random_key "$key_len")" "$work/cases/plain-$len" ""
        done
        n=$((n + 1))
    done
    # RC4 keys of the extreme lengths (KeyLen is the key's length).
    sql_emit_case rc4 "$(sql_random_key 1)" "$work/cases/plain-1000" ""
    sql_emit_case Rc4 "$(sql_random_key 256)" "$work/cases/plain-1000" ""
    # RC4 in pieces: the stream restarts at every piece, a zero piece is a
    # call that codes nothing.
    sql_emit_case rc4 "$(sql_random_key 7)" "$work/cases/plain-17" "3,0,14"
    sql_emit_case rc4 "$(sql_random_key 7)" "$work/cases/plain-1000" "1,1,998"
    sql_emit_case rc4 "$(sql_random_key 16)" "$work/cases/plain-4099" "2048,2051"
    sql_emit_case rc4 "$(sql_random_key 16)" "$work/cases/plain-33" "0,33,0"
    sql_emit_case rc4 "$(sql_random_key 3)" "$work/cases/plain-9" "9"
    sql_case_count=$id
    sql_piece_case_count=5
}

# sql_make_big TOOL BASE writes BASE.plain, 16 MiB and 5 random bytes, and the
# tool's encoding of it under random keys: BASE.des, BASE.idea, BASE.aes,
# BASE.rc4 (one call) and BASE.pieces (RC4 in the pieces $big_pieces). The
# keys are left in the array big_keys, by cipher, in hex.
declare -A big_keys
big_pieces=""
sql_make_big() {
    local tool="$1" big="$2" cipher
    local size=$((16 * 1024 * 1024 + 5))
    head -c "$size" /dev/urandom >"$big.plain"
    big_keys=([des]=8 [idea]=16 [aes]=16 [rc4]=100)
    big_pieces="1,8388608,$((size - 8388609))"
    for cipher in des idea aes rc4; do
        big_keys[$cipher]="$(sql_random_key "${big_keys[$cipher]}")"
        "$tool" encode --cipher "$cipher" --key "${big_keys[$cipher]}" --in "$big.plain" \
            --out "$big.$cipher" --no-progress
    done
    "$tool" encode --cipher rc4 --key "${big_keys[rc4]}" --pieces "$big_pieces" \
        --in "$big.plain" --out "$big.pieces" --no-progress
}
