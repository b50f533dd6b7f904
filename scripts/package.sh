#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release files into dist/, from a clean copy of the tree (the
# files git knows, so nothing of a build folder or a local experiment goes in):
#   - the Debian packages of debian/ (libkalvex1, libkalvex-dev, kalvex,
#     python3-kalvex, postgresql-15-kalvex, libsqlite3-mod-kalvex), built with
#     dpkg-buildpackage and checked with lintian (no error, no warning);
#   - kalvex-<version>-windows.zip: for 32-bit (x86/) and 64-bit (x64/)
#     Windows each Kalvex.dll, kalvex.exe, the import libraries for MSVC
#     (Kalvex.lib) and for MinGW (libKalvex.dll.a); kalvex.h, the Pascal
#     unit, README.txt and the licence beside them.
#   bash scripts/package.sh [deb|windows]     (both when none is named)
# The version is the one of project(Kalvex VERSION ...) in CMakeLists.txt;
# debian/changelog must name the same one (the build stops otherwise).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
what="${1:-all}"
case "$what" in
deb) kalvex_setup core tool sql packages ;;
windows) kalvex_setup core tool windows packages ;;
all) kalvex_setup core tool sql windows packages ;;
*) echo "usage: package.sh [deb|windows]" >&2; exit 2 ;;
esac
root="$kalvex_root"
jobs="${KALVEX_BUILD_JOBS:-$(nproc)}"

version="$(sed -n 's/^project(Kalvex VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[[ -n "$version" ]] || { echo "package.sh: no project(Kalvex VERSION ...) in CMakeLists.txt" >&2; exit 1; }
deb_version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
if [[ "${deb_version%-*}" != "$version" ]]; then
    echo "package.sh: debian/changelog is at $deb_version, CMakeLists.txt at $version;" \
        "add a changelog entry for $version (dch -v $version)" >&2
    exit 1
fi

dist="$root/dist"
work="$root/build-package"
rm -rf "$work"
mkdir -p "$work" "$dist"
# The clean copy: tracked files and new ones not ignored, as they are now.
src="$work/kalvex-$version"
mkdir -p "$src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [[ -e "$file" || -L "$file" ]] && printf '%s\0' "$file"
        done | tar --null -T - -cf -) | tar -xf - -C "$src"
else
    tar -C "$root" --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$src"
fi

build_debs() {
    local start=$SECONDS log="$work/debian.log"
    rm -f "$dist"/*.deb
    echo "Debian packages (log: $log) ..."
    # No debug-symbol packages (-dbgsym): the release is the six packages.
    if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs noddebs" \
        dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "package.sh: the Debian build failed; the whole log is $log" >&2
        exit 1
    fi
    local changes
    changes="$(ls "$work"/kalvex_"$version"*.changes)"
    if ! lintian --fail-on error,warning --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>&1; then
        cat "$work/lintian.log" >&2
        echo "package.sh: lintian reports errors or warnings" >&2
        exit 1
    fi
    cp "$work"/*.deb "$dist/"
    echo "  $(cd "$dist" && ls ./*.deb | tr '\n' ' ')"
    echo "  lintian: clean; built in $((SECONDS - start)) s"
}

# One Windows build: the DLL, the tool and both import libraries into $3.
# build_windows TRIPLE DLLTOOL_MACHINE OUT
build_windows_arch() {
    local triple="$1" machine="$2" out="$3" dir def
    dir="$work/windows-${triple%%-*}"
    cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/platform/windows/mingw-${triple%%-*}.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKALVEX_BUILD_TESTS=OFF -DKALVEX_BUILD_EXAMPLES=OFF \
        -DKALVEX_BUILD_TOOL=ON -DKALVEX_BUILD_SQL=OFF >"$dir.log" 2>&1 &&
        cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || {
        tail -n 60 "$dir.log" >&2
        echo "package.sh: the Windows build failed; the whole log is $dir.log" >&2
        exit 1
    }
    mkdir -p "$out"
    # The DLL exactly as built and tested; the tool without its symbol table.
    cp "$dir/src/Kalvex.dll" "$dir/src/libKalvex.dll.a" "$out/"
    "$triple-strip" -o "$out/kalvex.exe" "$dir/tools/kalvex/kalvex.exe"
    # MSVC's import library, from the same export table as the DLL. On 32
    # bits the .def names carry the __stdcall decoration (EncodeDES@16): -k
    # makes each import's symbol _EncodeDES@16, which MSVC's compiler
    # refers to, bound to the plain exported name EncodeDES.
    if [[ "$machine" == i386 ]]; then
        llvm-dlltool-14 -m i386 -k -d "$src/src/exports/kalvex.def" -l "$out/Kalvex.lib"
    else
        def="$(find "$dir/src" -name kalvex64.def -print -quit)"
        llvm-dlltool-14 -m i386:x86-64 -d "$def" -l "$out/Kalvex.lib"
    fi
}

build_zip() {
    local start=$SECONDS name="kalvex-$version-windows" stage
    stage="$work/zip/$name"
    echo "Windows zip ..."
    mkdir -p "$stage/include" "$stage/pascal"
    build_windows_arch i686-w64-mingw32 i386 "$stage/x86"
    build_windows_arch x86_64-w64-mingw32 i386:x86-64 "$stage/x64"
    cp "$src/include/kalvex.h" "$stage/include/"
    cp "$src/bindings/pascal/Kalvex.pas" "$stage/pascal/"
    sed 's/$/\r/' "$src/LICENSE" >"$stage/LICENSE.txt"
    sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$src/platform/windows/README.txt.in" \
        >"$stage/README.txt"
    # Same bytes for the same sources: fixed times, sorted names, no extra fields.
    local stamp
    stamp="$(date -u -d "@$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)" +%Y%m%d%H%M.%S)"
    find "$work/zip" -exec touch -t "$stamp" {} +
    rm -f "$dist/$name.zip"
    (cd "$work/zip" && find "$name" | LC_ALL=C sort | zip -q -X -D "$dist/$name.zip" -@)
    echo "  dist/$name.zip ($(du -k "$dist/$name.zip" | cut -f1) KiB) in $((SECONDS - start)) s"
}

case "$what" in
deb) build_debs ;;
windows) build_zip ;;
all)
    # The two are independent: built side by side, each with its own log.
    build_zip &
    zip_job=$!
    build_debs
    wait "$zip_job"
    ;;
esac
