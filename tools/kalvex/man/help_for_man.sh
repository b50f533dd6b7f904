#!/bin/sh
# SPDX-License-Identifier: MIT
# What help2man reads to write kalvex.1: `kalvex --help`, shaped into the
# page's sections, with the options of every subcommand it lists, so that the
# manual page follows the tool's help as it changes. KALVEX_TOOL is the tool.
#   KALVEX_TOOL=build/tools/kalvex/kalvex sh help_for_man.sh --help|--version
# The shaping, in help2man's terms: the "Subcommands:" list becomes a COMMANDS
# section with one subsection per subcommand (its summary and the "Options:"
# block of its own --help; what follows that block, examples and exit codes,
# the page has once already), the lines under "Examples:" are marked as
# commands ("$ "), and "Exit codes:" becomes the EXIT STATUS section.
set -eu
tool="${KALVEX_TOOL:?KALVEX_TOOL names the kalvex binary}"
case "${1:-}" in
--version) exec "$tool" --version ;;
--help) ;;
*) echo "help_for_man.sh: --help or --version" >&2; exit 2 ;;
esac

help="$("$tool" --help)"
printf '%s\n' "$help" | awk -v tool="$tool" '
    function commands(   i, line, command, text, inside) {
        print "*Commands*"
        for (i = 1; i <= n; ++i) {
            split(subcommands[i], line, SUBSEP)
            print "kalvex " line[1] ":"
            print "  " line[2]
            print ""
            command = "\"" tool "\" " line[1] " --help"
            inside = 0
            while ((command | getline text) > 0) {
                if (text == "Options:") { inside = 1; continue }
                if (inside && text == "") inside = 0
                if (inside) print text
            }
            close(command)
            print ""
        }
    }
    /^Subcommands:$/ { block = "subcommands"; next }
    /^Examples:$/ { block = "examples"; print; next }
    /^Exit codes:$/ { block = "exit"; print "*Exit status*"; next }
    block == "subcommands" && /^  [a-z]/ {
        summary = $0
        sub(/^  [^ ]+ +/, "", summary)
        subcommands[++n] = $1 SUBSEP summary
        next
    }
    block == "subcommands" { block = ""; commands() }
    block == "examples" && /^  [a-z]/ { print "  $ " substr($0, 3); next }
    block == "exit" && /^  [0-9]+ / { code = $1; sub(/^  [0-9]+ +/, ""); print "  " code "    " $0; next }
    /^[^ ]/ && block != "subcommands" { block = "" }
    { print }
    END {
        if (n == 0) { print "help_for_man.sh: no subcommands in kalvex --help" > "/dev/stderr"; exit 1 }
        if (block == "subcommands") commands()
    }
'
