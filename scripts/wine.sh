#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sourced: a throw-away Wine prefix for running the Windows builds, headless
# (no display, no Mono or Gecko downloads, no debug chatter).
#   kalvex_wine_start   creates the prefix (the first start of Wine) and
#                       arranges for kalvex_wine_stop to run on exit
#   kalvex_wine_stop    stops the prefix's wineserver and removes the prefix

kalvex_wine_start() {
    WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/kalvex-wine.XXXXXX")"
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    trap kalvex_wine_stop EXIT
    local boot=$SECONDS
    if ! timeout 300 wineboot -i >"$WINEPREFIX.boot.log" 2>&1 || ! timeout 120 wineserver -w; then
        echo "Wine did not start; its output:" >&2
        cat "$WINEPREFIX.boot.log" >&2
        return 1
    fi
    echo "wine prefix ready in $((SECONDS - boot)) s" >&2
}

kalvex_wine_stop() {
    [[ -n "${WINEPREFIX:-}" ]] || return 0
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
}
