# SPDX-License-Identifier: MIT
# Helpers shared by the SQL extension tests, sourced first by each: results
# compared with what they should be, failures counted and reported at the
# end, the table of cases (make_cases.sh), and `root`, the repository's top
# folder.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/make_cases.sh"

sql_failures=0

# Output compared line by line without trailing blanks: psql pads its
# headers, and Markdown editors strip what ends a line.
sql_trim() { sed 's/[[:space:]]*$//'; }

# sql_check NAME WANT GOT
sql_check() {
    if [[ "$2" == "$3" ]]; then
        echo "ok   $1"
    else
        echo "FAIL $1"
        echo "     want: $2"
        echo "     got:  $3"
        sql_failures=$((sql_failures + 1))
    fi
}

# sql_check_contains NAME NEEDLE HAYSTACK
sql_check_contains() {
    if [[ "$3" == *"$2"* ]]; then
        echo "ok   $1"
    else
        echo "FAIL $1"
        echo "     want it to contain: $2"
        echo "     got: $3"
        sql_failures=$((sql_failures + 1))
    fi
}

sql_finish() {
    if ((sql_failures != 0)); then
        echo "$1: $sql_failures check(s) failed" >&2
        exit 1
    fi
    echo "$1: all checks passed"
}

# What of libkalvex a module needs at run time, as ldd lists it: nothing for
# a module that carries the library. A file that is missing, or that ldd
# cannot read (no C library listed), gives a line that says so, never the
# empty answer.
sql_needed_libkalvex() {
    local listing
    [[ -f "$1" ]] || {
        echo "no such file: $1"
        return
    }
    listing="$(ldd "$1" 2>&1)" || {
        echo "ldd failed: $listing"
        return
    }
    grep -q 'libc\.so' <<<"$listing" || {
        echo "ldd lists no C library: $listing"
        return
    }
    grep libkalvex <<<"$listing" || true
}

# The bytes of a file as lower-case hex, on one line.
sql_hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# The SQL block after the marker line "<!-- $2 -->" in the Markdown file $1:
# the README's examples are run as they are written.
sql_example() {
    awk -v marker="<!-- $2 -->" '
        $0 == marker { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }
    ' "$1"
}

# sql_wrong_cases RUN JOIN WRONG [WHERE]: "N rows, wrong: none" over the N
# cases WHERE selects, with the ids of those for which the condition WRONG
# holds in place of "none". RUN runs the SQL on its standard input (sql_psql,
# sql_lite); JOIN is that database's aggregate joining text with a separator
# (string_agg, group_concat).
sql_wrong_cases() {
    "$1" <<SQL
SELECT count(*) || ' rows, wrong: ' ||
       coalesce($2(CASE WHEN $3 THEN CAST(id AS text) END, ','), 'none')
FROM cases ${4:+WHERE $4};
SQL
}
