#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release files as their users get them. scripts/package.sh builds them
# from a clean copy of the tree (lintian clean). The six Debian packages are
# installed system-wide with apt-get and used through their installed paths
# only: the tool and its manual page, a C program built with pkg-config, the
# Python module under the system's python3, the PostgreSQL extension in a
# fresh cluster of the stage's own, the SQLite module in the sqlite3 shell.
# Then they are purged, and no file of theirs may be left. Under Wine, both
# halves of the Windows zip: kalvex.exe's selftest, its output for a sample
# equal to the Linux tool's, and C hosts linked against each import library
# (MSVC's, through clang and lld-link, and MinGW's).
#
# The stage runs last (90-) and always purges what it installed (trap): while
# the packages are in place, /usr/lib has a libkalvex.so.1 that no other
# stage may find instead of the one it built. A run killed before its purge
# leaves a mark that scripts/test.sh sees, purging the packages before any
# stage runs (`90-packages.sh --purge-leftovers`).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
packages=(kalvex libkalvex-dev libkalvex1 python3-kalvex postgresql-15-kalvex libsqlite3-mod-kalvex)
mark=/var/tmp/kalvex-packages-stage.installed

installed_packages() {
    local package
    for package in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv '^unknown\|not-installed'; then
            echo "$package"
        fi
    done
}

purge_packages() {
    local present
    present="$(installed_packages | tr '\n' ' ')"
    if [[ -n "${present// /}" ]]; then
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=900 \
            $present >"${work:-/tmp}/purge.log" 2>&1 || {
            cat "${work:-/tmp}/purge.log" >&2
            return 1
        }
    fi
    rm -f "$mark"
}

if [[ "${1:-}" == --purge-leftovers ]]; then
    if [[ -f "$mark" ]]; then
        echo "purging the Kalvex packages an interrupted packages stage left installed"
        purge_packages
    fi
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: the packages stage installs system-wide and needs root"
    exit 0
fi
# One such stage at a time on a machine (several checkouts may test at once).
exec 9>/var/lock/kalvex-packages-stage.lock
flock 9
if [[ -n "$(installed_packages)" && ! -f "$mark" ]]; then
    echo "Kalvex packages are installed on this machine ($(installed_packages | tr '\n' ' '))," \
        "not by this stage, which installs and purges its own: remove them first" >&2
    exit 1
fi

start=$SECONDS
work="$(mktemp -d)"
chmod 755 "$work"
pg_data="$work/pg-data"
pg_run="$work/pg-run"
pg_bin=/usr/lib/postgresql/15/bin
cleanup() {
    if [[ -f "$pg_data/postmaster.pid" ]]; then
        runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    purge_packages || echo "packages stage: the purge failed; purge them by hand: ${packages[*]}" >&2
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "packages stage: $*" >&2; exit 1; }

# KALVEX_REUSE_DIST=1 takes dist/ as an earlier package.sh left it.
[[ "${KALVEX_REUSE_DIST:-}" == 1 ]] || bash "$root/scripts/package.sh"
version="$(sed -n 's/^project(Kalvex VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
debs=()
for package in "${packages[@]}"; do
    deb="$root/dist/${package}_${version}_$(dpkg --print-architecture).deb"
    [[ -f "$deb" ]] || fail "package.sh made no $(basename "$deb")"
    debs+=("$deb")
done
zip="$root/dist/kalvex-$version-windows.zip"
[[ -f "$zip" ]] || fail "package.sh made no $(basename "$zip")"

echo "--- install: apt-get install ./dist/*.deb"
touch "$mark"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${debs[@]}" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "apt-get install failed"
}
for package in "${packages[@]}"; do dpkg-query -L "$package"; done | sort -u >"$work/files.txt"
libdir="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
# Nothing of the tree: every check below runs in the work folder with the
# installed files alone.
cd "$work"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
unset LD_LIBRARY_PATH PYTHONPATH PKG_CONFIG_PATH KALVEX_LIBRARY CMAKE_PREFIX_PATH

# Which libkalvex.so.1 a program loads (/lib is /usr/lib on a merged system).
loaded_library() { realpath -s "$(ldd "$1" | awk '/libkalvex\.so\.1/ { print $3 }')" | sed 's|^/lib/|/usr/lib/|'; }
[[ "$(command -v kalvex)" == /usr/bin/kalvex ]] || fail "kalvex is $(command -v kalvex), not /usr/bin/kalvex"
[[ "$(loaded_library /usr/bin/kalvex)" == "$libdir/libkalvex.so.1" ]] ||
    fail "/usr/bin/kalvex loads '$(loaded_library /usr/bin/kalvex)'"
kalvex selftest >"$work/selftest.txt" || { cat "$work/selftest.txt"; fail "kalvex selftest failed"; }
echo "ok   kalvex selftest ($(head -n 1 "$work/selftest.txt"))"

[[ "$(man -w kalvex)" == /usr/share/man/man1/kalvex.1.gz ]] || fail "man -w kalvex: $(man -w kalvex 2>&1)"
MANWIDTH=80 man -P cat kalvex 2>/dev/null >"$work/man.txt"
for heading in NAME SYNOPSIS COMMANDS 'EXIT STATUS'; do
    grep -q "^$heading" "$work/man.txt" || fail "man kalvex has no $heading section"
done
grep -q 'kalvex encode' "$work/man.txt" || fail "man kalvex does not show the encode command"
echo "ok   man kalvex ($(wc -l <"$work/man.txt") lines)"

# shellcheck disable=SC2046
cc -o "$work/demo" "$root/examples/demo.c" $(pkg-config --cflags --libs kalvex)
[[ "$(loaded_library "$work/demo")" == "$libdir/libkalvex.so.1" ]] ||
    fail "the pkg-config program loads '$(loaded_library "$work/demo")'"
"$work/demo" >"$work/demo.txt" || { cat "$work/demo.txt"; fail "the pkg-config program failed"; }
echo "ok   a C program built with pkg-config --cflags --libs kalvex ($(pkg-config --modversion kalvex))"

# The module from dist-packages, on the system's library; the helper library
# (the continued RC4 stream) too. The loaded file is read from the process's
# own memory map.
/usr/bin/python3 -I -c '
import kalvex
key = bytes.fromhex("0123456789abcdef")
print(kalvex.__file__)
print(kalvex.encode_des(b"Now is t", key).hex())
print(kalvex.RC4Stream(bytes([1, 2, 3, 4, 5])).code(bytes(8)).hex())
print(kalvex.__version__)
print(sorted({line.split()[-1] for line in open("/proc/self/maps") if "libkalvex" in line}))
' >"$work/python.txt"
expected="/usr/lib/python3/dist-packages/kalvex/__init__.py
3fa40e8a984d4815
b2396305f03dc027
$version
['/usr/lib/python3/dist-packages/kalvex/libkalvex_python.so', '$libdir/libkalvex.so.1.0.0']"
[[ "$(cat "$work/python.txt")" == "$expected" ]] || {
    diff <(echo "$expected") "$work/python.txt" >&2 || true
    fail "/usr/bin/python3 -c 'import kalvex' (< expected, > got)"
}
echo "ok   /usr/bin/python3: import kalvex on $libdir/libkalvex.so.1"

# A fresh cluster on a socket in the work folder, no TCP port, run by the
# postgres user; the extension comes from the server's own directories.
mkdir -p "$pg_data" "$pg_run"
chown postgres: "$pg_data" "$pg_run"
chmod 700 "$pg_data" "$pg_run"
runuser -u postgres -- "$pg_bin/initdb" -D "$pg_data" -U postgres --auth=trust -E UTF8 \
    --locale=C --no-instructions --no-sync >"$work/initdb.log" 2>&1 ||
    { cat "$work/initdb.log" >&2; fail "initdb failed"; }
runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_run/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$pg_run' -c fsync=off" start >/dev/null ||
    { cat "$pg_run/server.log" >&2; fail "the PostgreSQL server did not start"; }
got="$(psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$pg_run" -U postgres -d postgres -c \
    "CREATE EXTENSION kalvex;
     SELECT encode(kalvex_encode('des', '\\x0123456789abcdef', '\\x133457799bbcdff1'), 'hex');")"
[[ "$got" == 85e813540f0ab405 ]] || fail "CREATE EXTENSION kalvex, kalvex_encode: got '$got'"
runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_data" -m fast -w stop >/dev/null
echo "ok   CREATE EXTENSION kalvex in a fresh PostgreSQL 15 cluster"

got="$(sqlite3 :memory: ".load $libdir/kalvex/kalvex" \
    "SELECT hex(kalvex_encode('des', x'0123456789abcdef', x'133457799bbcdff1'))")"
[[ "$got" == 85E813540F0AB405 ]] || fail ".load of the SQLite module: got '$got'"
echo "ok   .load $libdir/kalvex/kalvex in the sqlite3 shell"

# The Linux tool's output for a sample, which the Windows tools must match.
head -c 100003 /dev/urandom >"$work/sample.bin"
keys="des 0123456789abcdef
idea 000102030405060708090a0b0c0d0e0f
aes 2b7e151628aed2a6abf7158809cf4f3c
rc4 0102030405"
mkdir -p "$work/linux"
while read -r cipher key; do
    kalvex encode --cipher "$cipher" --key "$key" --in "$work/sample.bin" \
        --out "$work/linux/$cipher.out" </dev/null 2>/dev/null
done <<<"$keys"
kalvex subkeys --key 000102030405060708090a0b0c0d0e0f >"$work/linux/subkeys.txt"

echo "--- purge"
purge_packages
[[ -z "$(installed_packages)" ]] || fail "still installed after the purge: $(installed_packages)"
# Every file and folder the packages had is gone, except folders that another
# package owns (/usr/lib/postgresql/15/lib ...).
left=()
while read -r path; do
    [[ "$path" != /. ]] && [[ -e "$path" || -L "$path" ]] || continue
    if [[ -d "$path" && ! -L "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    left+=("$path")
done <"$work/files.txt"
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
for path in /usr/lib/python3/dist-packages/kalvex "$libdir/kalvex" "$libdir/cmake/Kalvex"; do
    [[ ! -e "$path" ]] || fail "left after the purge: $path"
done
echo "ok   purged: none of the $(wc -l <"$work/files.txt") paths of the packages is left"

echo "--- the Windows zip under Wine"
unzip -q "$zip" -d "$work/zip"
top="$work/zip/kalvex-$version-windows"
for file in README.txt LICENSE.txt include/kalvex.h pascal/Kalvex.pas; do
    [[ -f "$top/$file" ]] || fail "the zip has no $file"
done
source "$root/scripts/wine.sh"
kalvex_wine_start
printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n' >"$work/kernel32.def"
for target in "x86 i686 pei-i386 i386 _" "x64 x86_64 pei-x86-64 i386:x86-64 "; do
    read -r folder arch format machine underscore <<<"$target"
    dir="$top/$folder"
    for file in Kalvex.dll kalvex.exe Kalvex.lib libKalvex.dll.a; do
        [[ -f "$dir/$file" ]] || fail "the zip has no $folder/$file"
    done
    bash "$root/tests/windows/check_pe.sh" "$arch-w64-mingw32-objdump" "$dir/Kalvex.dll" "$format"
    # The tool: the DLL beside it and system DLLs, nothing else.
    imports="$("$arch-w64-mingw32-objdump" -p "$dir/kalvex.exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u | tr '\n' ' ')"
    [[ "$imports" == "kalvex.dll kernel32.dll msvcrt.dll " ]] ||
        fail "$folder/kalvex.exe imports from: $imports"

    (cd "$dir" && timeout 120 wine kalvex.exe selftest) >"$work/selftest-$folder.txt" ||
        { cat "$work/selftest-$folder.txt"; fail "$folder/kalvex.exe selftest failed"; }
    mkdir -p "$work/$folder"
    cp "$work/sample.bin" "$work/$folder/"
    while read -r cipher key; do
        (cd "$work/$folder" && timeout 120 wine "$dir/kalvex.exe" encode --cipher "$cipher" \
            --key "$key" --in sample.bin --out "$cipher.out" </dev/null 2>/dev/null)
        cmp "$work/linux/$cipher.out" "$work/$folder/$cipher.out" ||
            fail "$folder/kalvex.exe encode --cipher $cipher differs from the Linux tool"
    done <<<"$keys"
    # Through standard input and output too (binary mode: no byte translated),
    # and back.
    (cd "$work/$folder" && timeout 120 wine "$dir/kalvex.exe" decode --cipher idea \
        --key 000102030405060708090a0b0c0d0e0f <idea.out >idea.back 2>/dev/null)
    cmp "$work/sample.bin" "$work/$folder/idea.back" ||
        fail "$folder/kalvex.exe decode through a pipe does not give the sample back"
    (cd "$dir" && timeout 120 wine kalvex.exe subkeys --key 000102030405060708090a0b0c0d0e0f) \
        >"$work/$folder/subkeys.txt"
    cmp "$work/linux/subkeys.txt" "$work/$folder/subkeys.txt" ||
        fail "$folder/kalvex.exe subkeys differs from the Linux tool"
    # Killed outright while it writes, the tool leaves nothing: neither the
    # output nor its temporary file (the system deletes that one).
    mkfifo "$work/$folder/fifo"
    (cd "$work/$folder" && exec wine "$dir/kalvex.exe" encode --cipher rc4 --key 01 --in fifo \
        --out killed.out 2>/dev/null) &
    writer=$!
    exec 3>"$work/$folder/fifo"
    printf 'the first bytes' >&3
    for _ in $(seq 100); do
        [[ -n "$(compgen -G "$work/$folder/.kalvex-*")" ]] && break
        sleep 0.1
    done
    [[ -n "$(compgen -G "$work/$folder/.kalvex-*")" ]] || fail "$folder/kalvex.exe made no temporary file"
    kill -9 "$writer"
    wait "$writer" 2>/dev/null || true
    exec 3>&-
    left="$(cd "$work/$folder" && ls -A | grep -v -x -e fifo -e sample.bin -e '.*\.out' -e idea.back -e subkeys.txt || true)"
    [[ -z "$left" && ! -e "$work/$folder/killed.out" ]] ||
        fail "$folder/kalvex.exe killed while writing left: $left $(ls "$work/$folder"/killed.out 2>/dev/null)"
    echo "ok   $folder/kalvex.exe: selftest; des, idea, aes, rc4 and subkeys as the Linux tool; killed, it leaves no file"

    # Hosts linked with the import libraries, beside the DLL: MSVC's
    # Kalvex.lib the way MSVC links (an *-windows-msvc object, lld-link, no C
    # runtime; kernel32's import library made the same way), and MinGW's.
    host="$root/tests/windows/import_lib_host.c"
    if [[ "$machine" == i386 ]]; then
        llvm-dlltool-14 -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32-$folder.lib"
    else
        sed 's/@[0-9]*//' "$work/kernel32.def" >"$work/kernel32-64.def"
        llvm-dlltool-14 -m "$machine" -d "$work/kernel32-64.def" -l "$work/kernel32-$folder.lib"
    fi
    clang-14 --target="$arch-pc-windows-msvc" -ffreestanding -O2 -Wall -Werror \
        -I"$top/include" -c "$host" -o "$work/host-$folder.obj"
    lld-link-14 /nologo /entry:host_start /subsystem:console /nodefaultlib \
        "$work/host-$folder.obj" "$dir/Kalvex.lib" "$work/kernel32-$folder.lib" \
        /out:"$dir/host_msvc.exe"
    "$arch-w64-mingw32-gcc" -O2 -Wall -Werror -ffreestanding -nostdlib -I"$top/include" "$host" \
        -Wl,-e,"${underscore}host_start" "$dir/libKalvex.dll.a" -lkernel32 -o "$dir/host_mingw.exe"
    for linked in msvc mingw; do
        (cd "$dir" && timeout 120 wine "host_$linked.exe") >"$work/host-$folder-$linked.txt" ||
            { cat "$work/host-$folder-$linked.txt"; fail "$folder/host_$linked.exe failed"; }
    done
    echo "ok   $folder: C hosts linked with Kalvex.lib (lld-link) and libKalvex.dll.a run all fourteen exports"
done
echo "packages stage done in $((SECONDS - start)) s"
