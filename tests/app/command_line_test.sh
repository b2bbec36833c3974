#!/usr/bin/env bash
# The real program without a display: --help and --version answer and exit
# 0, as GNU programs do; anything else says in one line that a graphical
# display is needed and exits 1, with no core dump; an unknown option is
# refused with 2; and the manual page says so.
set -uo pipefail
program=$1
manual=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# Runs the program with no display at all; extra environment before "--".
run() {
    local environment=()
    while [ "$1" != "--" ]; do
        environment+=("$1")
        shift
    done
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${environment[@]}" \
        "$program" "$@" >"$out/stdout" 2>"$out/stderr"
    echo $?
}

expect() {  # what, expected status, actual status, file, text it must hold, lines it must have
    local what=$1 expected=$2 actual=$3 file=$4 text=$5 lines=${6:-}
    if [ "$actual" != "$expected" ]; then
        echo "FAIL $what: exit status $actual, expected $expected"
        failures=$((failures + 1))
    elif ! grep -qF -- "$text" "$out/$file"; then
        echo "FAIL $what: $file lacks \"$text\":"
        cat "$out/$file"
        failures=$((failures + 1))
    elif [ -n "$lines" ] && [ "$(wc -l <"$out/$file")" != "$lines" ]; then
        echo "FAIL $what: $file has $(wc -l <"$out/$file") lines, expected $lines:"
        cat "$out/$file"
        failures=$((failures + 1))
    else
        echo "ok   $what"
    fi
}

status=$(run -- --help)
help_status=$status
expect "--help prints the usage" 0 "$status" stdout "Usage: veltrane [OPTION] [ADDRESS]"
status=$(run -- --version)
expect "--version prints the version" 0 "$status" stdout "veltrane (Veltrane) 1.0.0.0"
status=$(run -- --frobnicate)
option_status=$status
expect "an unknown option is refused" 2 "$status" stderr "unrecognized option '--frobnicate'"
status=$(run -- https://example.org/a.iso https://example.org/b.iso)
expect "a second address is refused" 2 "$status" stderr "unexpected argument 'https://example.org/b.iso'"

display_line="veltrane: a graphical display is needed, and none could be opened."
status=$(run -- )
display_status=$status
expect "no display is told in one line" 1 "$status" stderr "$display_line" 1
status=$(run -- https://example.org/a.iso)
expect "an address needs a display too" 1 "$status" stderr "$display_line" 1
# A display named but not there, as after logging out of a remote session.
status=$(run DISPLAY=:4999 -- )
expect "a display that does not answer is told the same" 1 "$status" stderr "$display_line" 1

# The manual page's EXIT STATUS gives each case the status it was just seen
# to have: its clauses, one a line, each beginning with its status.
clauses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH/{/^\.SH/d;p}' "$manual" |
    sed -e 's/^\.[A-Z]* //' -e 's/\\-/-/g' | tr '\n' ' ' | tr ';' '\n')
documented() {  # what, status seen, words of the clause
    local documented
    documented=$(grep -F -- "$3" <<<"$clauses" | grep -oE '^ *[0-9]+' | tr -d ' ')
    if [ "$documented" != "$2" ]; then
        echo "FAIL the manual gives $1 status '$documented'; the program exits $2"
        failures=$((failures + 1))
    else
        echo "ok   the manual gives $1 status $2"
    fi
}
documented "--help" "$help_status" "--help"
documented "no display" "$display_status" "without a display"
documented "an unknown option" "$option_status" "an option it does not take"

exit $((failures > 0))
