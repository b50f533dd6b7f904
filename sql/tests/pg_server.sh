# SPDX-License-Identifier: MIT
# Sourced by the PostgreSQL test and benchmark: a server of their own, and the
# extension installed where only that server looks.
#
# PostgreSQL finds its share directory (extension control files) and its
# $libdir relative to the postgres executable it runs as. A copy of that one
# executable in a private tree that mirrors the installation's directories,
# with links to everything the installation has there, therefore makes a
# server that finds the extension in the private tree and nothing is
# installed on the system. PGXS's own install rule fills the tree.
#
#   sql_pg_start WORK MODULE_BUILD_DIR MAKEFILE [SETTING=VALUE ...]
#   sql_psql [psql options]          # database kalvex_test, unaligned, tuples only
#   sql_pg_stop                      # also safe when nothing was started
#
# The server listens on a Unix socket in WORK only (no TCP port), trusts
# local connections (only the owner and root can reach that folder) and runs
# as the postgres user when started by root, since initdb refuses root.
sql_pg_data=""
sql_pg_run=""
sql_pg_tree="" # the private tree (its paths are the installation's under it)

sql_as_pg() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

sql_pg_start() {
    local work="$1" module="$2" makefile="$3"
    shift 3
    local bindir sharedir pkglibdir tree entry
    bindir="$(pg_config --bindir)"
    sharedir="$(pg_config --sharedir)"
    pkglibdir="$(pg_config --pkglibdir)"
    tree="$work/pg-tree"
    sql_pg_tree="$tree"
    # The postgres user reads the tree and the test's files: whatever the
    # caller's umask, they are made readable.
    umask 022

    mkdir -p "$tree$bindir" "$tree$pkglibdir" "$tree$sharedir/extension"
    cp "$bindir/postgres" "$tree$bindir/postgres"
    # Not the files of an extension installed on the system under the same
    # name (`make -C sql/postgres install`): the tree gets this build's own.
    for entry in "$pkglibdir"/*; do
        [[ "$(basename "$entry")" == kalvex.so ]] || ln -s "$entry" "$tree$pkglibdir/"
    done
    for entry in "$sharedir"/*; do
        [[ "$(basename "$entry")" == extension ]] || ln -s "$entry" "$tree$sharedir/"
    done
    for entry in "$sharedir"/extension/*; do
        [[ "$(basename "$entry")" == kalvex[.-]* ]] || ln -s "$entry" "$tree$sharedir/extension/"
    done
    make -s -C "$module" -f "$makefile" install \
        pkglibdir="$tree$pkglibdir" datadir="$tree$sharedir" >/dev/null

    sql_pg_data="$work/pg-data"
    sql_pg_run="$work/pg-run"
    mkdir -p "$sql_pg_data" "$sql_pg_run"
    chmod 755 "$work"
    chmod 700 "$sql_pg_data" "$sql_pg_run"
    if [[ $(id -u) -eq 0 ]]; then chown postgres: "$sql_pg_data" "$sql_pg_run"; fi
    sql_as_pg "$bindir/initdb" -D "$sql_pg_data" -U postgres --auth=trust -E UTF8 --locale=C \
        --no-instructions --no-sync >"$work/initdb.log" 2>&1 || {
        cat "$work/initdb.log" >&2
        return 1
    }
    {
        echo "listen_addresses = ''"
        echo "unix_socket_directories = '$sql_pg_run'"
        echo "fsync = off"
        local setting
        for setting in "$@"; do echo "$setting"; done
    } | sql_as_pg tee -a "$sql_pg_data/postgresql.conf" >/dev/null
    sql_as_pg "$bindir/pg_ctl" -p "$tree$bindir/postgres" -D "$sql_pg_data" \
        -l "$sql_pg_run/server.log" -w -t 60 start >/dev/null || {
        cat "$sql_pg_run/server.log" >&2
        return 1
    }
    sql_pg_db=postgres sql_psql -c "CREATE DATABASE kalvex_test" >/dev/null
}

# psql on the test database (or $sql_pg_db), stopping at the first error.
sql_psql() {
    psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$sql_pg_run" -U postgres \
        -d "${sql_pg_db:-kalvex_test}" "$@"
}

sql_pg_stop() {
    [[ -n "$sql_pg_data" && -f "$sql_pg_data/postmaster.pid" ]] || return 0
    sql_as_pg "$(pg_config --bindir)/pg_ctl" -D "$sql_pg_data" -m fast -w stop >/dev/null
}
