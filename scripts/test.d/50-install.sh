#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install: the README's install command into a temporary prefix, then a
# consumer built against the installed tree with CMake (find_package, shared
# and static) and with pkg-config (C and C++), the installed tool run from
# there without any library path set, and its manual page.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

bash "$root/scripts/install.sh" "$prefix"

libdir="$(dirname "$(find "$prefix" -name kalvex.pc -print -quit)")/.."
for file in bin/kalvex include/kalvex.h include/kalvex.hpp; do
    test -f "$prefix/$file" || { echo "missing after install: $file" >&2; exit 1; }
done
for file in libkalvex.so libkalvex.so.1 libkalvex.a cmake/Kalvex/KalvexConfig.cmake \
    cmake/Kalvex/KalvexConfigVersion.cmake pkgconfig/kalvex.pc; do
    test -e "$libdir/$file" || { echo "missing after install: lib/$file" >&2; exit 1; }
done

# The tool uses the installed library (found through its relative RPATH).
env -u LD_LIBRARY_PATH "$prefix/bin/kalvex" selftest >/dev/null
loaded="$(ldd "$prefix/bin/kalvex" | awk '/libkalvex\.so\.1/ {print $3}')"
[[ "$(realpath "$loaded")" == "$(realpath "$libdir/libkalvex.so.1")" ]] || {
    echo "the installed tool does not load the installed library" >&2
    ldd "$prefix/bin/kalvex" >&2
    exit 1
}

# The manual page: installed, read by man without a warning, and holding every
# subcommand the installed tool's help lists and every option of each.
page="$prefix/share/man/man1/kalvex.1"
test -f "$page" || { echo "missing after install: share/man/man1/kalvex.1" >&2; exit 1; }
man_text="$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$page" 2>"$work/man.log")"
if [[ -s "$work/man.log" ]]; then
    echo "man warns about kalvex.1:" >&2
    cat "$work/man.log" >&2
    exit 1
fi
subcommands="$("$prefix/bin/kalvex" --help |
    awk '/^Subcommands:$/ { inside = 1; next } inside && !/^  [a-z]/ { exit } inside { print $1 }')"
[[ -n "$subcommands" ]] || { echo "no subcommands in kalvex --help" >&2; exit 1; }
for subcommand in $subcommands; do
    grep -q "^ *kalvex $subcommand:" <<<"$man_text" || {
        echo "kalvex.1 has no section for 'kalvex $subcommand' (rebuild the page: help2man)" >&2
        exit 1
    }
    for option in $("$prefix/bin/kalvex" "$subcommand" --help | grep -o -- '^  --[a-z][a-z0-9-]*'); do
        grep -q -- "$option" <<<"$man_text" || {
            echo "kalvex.1 does not mention $option of 'kalvex $subcommand'" >&2
            exit 1
        }
    done
done

# CMake: find_package(Kalvex) gives Kalvex::kalvex and Kalvex::kalvex_static,
# which bring C++20 with them (the consumer sets no standard of its own).
cmake -S "$root/examples/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/api_tour" >/dev/null
"$work/cmake-consumer/api_tour_static" >/dev/null

# kalvex.hpp before C++20: one clear message, not an error at every std::span.
printf '#include <kalvex.hpp>\nint main() {}\n' >"$work/old_standard.cpp"
if c++ -std=c++17 -I"$prefix/include" -c "$work/old_standard.cpp" -o "$work/old.o" \
    2>"$work/old_standard.log"; then
    echo "kalvex.hpp compiled as C++17" >&2
    exit 1
fi
errors="$(grep -c 'error:' "$work/old_standard.log" || true)"
if [[ "$errors" != 1 ]] || ! grep -q 'kalvex.hpp needs C++20' "$work/old_standard.log"; then
    echo "kalvex.hpp before C++20 should give one error that says C++20 is needed:" >&2
    cat "$work/old_standard.log" >&2
    exit 1
fi

# pkg-config, from a moved copy of the tree: kalvex.pc finds its prefix itself.
mv "$prefix" "$work/moved"
export PKG_CONFIG_PATH="$(dirname "$(find "$work/moved" -name kalvex.pc -print -quit)")"
libs="$(pkg-config --variable=libdir kalvex)"
c++ -std=c++20 "$root/examples/api_tour.cpp" $(pkg-config --cflags --libs kalvex) \
    -Wl,-rpath,"$libs" -o "$work/api_tour_pc"
"$work/api_tour_pc" >/dev/null
cc "$root/examples/demo.c" $(pkg-config --cflags --libs kalvex) -Wl,-rpath,"$libs" \
    -o "$work/demo_pc"
"$work/demo_pc" >/dev/null
env -u LD_LIBRARY_PATH "$work/moved/bin/kalvex" --version >/dev/null
echo "install: files, CMake and pkg-config consumers, installed tool, manual page: ok"
