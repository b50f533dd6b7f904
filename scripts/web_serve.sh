# SPDX-License-Identifier: MIT
# Sourced by the scripts that load the page in a browser (the 65-web.sh stage,
# bench_web.sh): a static server for a folder on a free port of 127.0.0.1,
# and the cleanup that stops it and removes the work folder.
#   kalvex_web_work=$(mktemp -d); trap kalvex_web_cleanup EXIT
#   kalvex_web_serve DIR    # sets kalvex_web_url (the folder's index.html)
kalvex_web_server=""
kalvex_web_cleanup() {
    if [[ -n "$kalvex_web_server" ]]; then
        kill "$kalvex_web_server" 2>/dev/null || true
        wait "$kalvex_web_server" 2>/dev/null || true
    fi
    rm -rf "${kalvex_web_work:?}"
}
kalvex_web_serve() {
    local port
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    python3 -m http.server "$port" --bind 127.0.0.1 --directory "$1" >"$kalvex_web_work/server.log" 2>&1 &
    kalvex_web_server=$!
    kalvex_web_url="http://127.0.0.1:$port/index.html"
    local _
    for _ in $(seq 100); do
        python3 -c "import urllib.request; urllib.request.urlopen('$kalvex_web_url')" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the static server on port $port did not answer" >&2
    return 1
}
