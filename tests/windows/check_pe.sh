#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_pe.sh OBJDUMP DLL FORMAT: reads the export and import directories of
# a built Kalvex.dll with the mingw-w64 objdump and compares them with what
# the legacy hosts rely on:
#   - file format FORMAT (pei-i386 or pei-x86-64), a DLL;
#   - export directory named Kalvex.dll, ordinal base 1, fourteen address
#     entries and fourteen names, exactly the table below, none forwarded;
#   - imports only from DLLs that every Windows installation has.
set -euo pipefail
objdump="$1" dll="$2" format="$3"

expected="1 DecodeAes
2 EncodeAes
3 CodeRC4
4 MakeRC4Key
5 DecodeArrayIdea
6 EncodeArrayIdea
7 DecodeIdea
8 EncodeIdea
9 IdeaBlock
10 MakeIdeaKey
11 DecodeArrayDES
12 EncodeArrayDES
13 DecodeDES
14 EncodeDES"
allowed_imports="kernel32.dll msvcrt.dll"

dump="$("$objdump" -p "$dll")"
fail() { echo "$dll: $*" >&2; exit 1; }

grep -q "file format $format\$" <<<"$dump" || fail "not in file format $format"
grep -qx $'\tDLL' <<<"$dump" || fail "not a DLL"

# The export directory, as objdump interprets it.
exports="$(sed -n '/^The Export Tables/,/^PE File Base Relocations\|^The Function Table/p' <<<"$dump")"
[[ -n "$exports" ]] || fail "no export directory"
name="$(awk '$1 == "Name" { print $3; exit }' <<<"$exports")"
base="$(awk '$1 == "Ordinal" && $2 == "Base" { print $3; exit }' <<<"$exports")"
eat_count="$(awk '/Export Address Table/ && NF == 4 { print $4; exit }' <<<"$exports")"
names_count="$(awk '/\[Name Pointer\/Ordinal\] Table/ && NF == 4 { print $4; exit }' <<<"$exports")"
[[ "$name" == "Kalvex.dll" ]] || fail "export directory names '$name', expected Kalvex.dll"
[[ "$base" == "1" ]] || fail "ordinal base $base, expected 1"
(( 16#$eat_count == 14 )) || fail "$((16#$eat_count)) export address entries, expected 14"
(( 16#$names_count == 14 )) || fail "$((16#$names_count)) export names, expected 14"

# Every address entry is code in the image, not a forwarder string.
entries="$(grep -E '^\s*\[ *[0-9]+\] \+base\[ *[0-9]+\]' <<<"$exports")"
(( $(wc -l <<<"$entries") == 14 )) || fail "address table lists $(wc -l <<<"$entries") entries"
if grep -qv 'Export RVA$' <<<"$entries"; then
    fail "forwarded or unused entries: $(grep -v 'Export RVA$' <<<"$entries")"
fi

# [index] Name lines: the ordinal is index + base.
actual="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$exports" |
    awk -v base="$base" 'NR > 1 && /^[ \t]*\[/ { gsub(/[\[\]]/, " "); print $1 + base, $2 }' | sort -n)"
if [[ "$actual" != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "exported names and ordinals differ from the table (< expected, > actual)"
fi

imports="$(awk '/DLL Name:/ { print tolower($3) }' <<<"$dump" | sort -u)"
for import in $imports; do
    [[ " $allowed_imports " == *" $import "* ]] || fail "imports from $import, not a system DLL"
done

echo "$dll: $format, 14 exports at ordinals 1..14 (base 1, none forwarded), imports: $(echo $imports)"
