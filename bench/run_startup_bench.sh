#!/usr/bin/env bash
# Compares Veltrane's start-up and idle memory with the least a Qt 6 Widgets
# program does to show a window of the main window's size (minimal_dialog, an
# empty dialog of 662 x 225), both built in Release:
#
#   start-up     from exec until the first top-level window is mapped
#   its cpu      the processor time the main thread used until then, which
#                other programs on a busy machine disturb less
#   drawn        from exec until the program first draws that window, when
#                the person first sees its content
#   idle memory  resident memory once the program has used no processor time
#                for a quarter of a second after that
#
# window_probe starts each program and watches the display. They run in turn,
# the order swapped every run, on a virtual X display of their own (Xvfb, no
# window manager) with a session bus of their own, as a desktop has one.
#
#   bench/run_startup_bench.sh [--build DIR] [--runs N]
#
# DIR is the Release build folder (default: build-release); the script builds
# into it. N runs of each (default 9). Needs xvfb and dbus-daemon.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-release"
runs=9
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--runs N]" >&2; exit 2 ;;
    esac
done

source "$repo/bench/startup/contenders.sh"
prepare_contenders "$repo" "$build" /dev/shm
probe="$build/bench/startup/window_probe"
source "$repo/bench/warm_memory.sh"
warm_memory "$work"
start_private_display

# Appends "map_ms idle_rss_kib map_cpu_ms drawn_ms" of one start of $1 to
# $work/$1.rec.
measure() {
    "$probe" "${program[$1]}" 2>>"$work/$1.stderr" |
        sed -n 's/^map_ms=\([^ ]*\) idle_rss_kib=\([^ ]*\) map_cpu_ms=\([^ ]*\) drawn_ms=\(.*\)$/\1 \2 \3 \4/p' \
            >>"$work/$1.rec"
}

# One start of each that is not counted: fonts and libraries reach the cache.
measure veltrane && measure minimal
rm -f "$work"/*.rec
for run in $(seq "$runs"); do
    if (( run % 2 )); then measure veltrane; measure minimal; else measure minimal; measure veltrane; fi
done

stat() {  # record file, column: "median (min to max)"
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
        END { printf "%s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
median() {
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

echo "Release builds, $runs runs each in turn, median (min to max):"
printf "  %-9s %-24s %-24s %-24s %s\n" "" "start-up, ms" "its cpu, ms" "drawn, ms" \
    "idle memory, KiB"
for who in veltrane minimal; do
    printf "  %-9s %-24s %-24s %-24s %s\n" "$who" "$(stat "$work/$who.rec" 1)" \
        "$(stat "$work/$who.rec" 3)" "$(stat "$work/$who.rec" 4)" "$(stat "$work/$who.rec" 2)"
done
ratio() {  # column
    awk -v v="$(median "$work/veltrane.rec" "$1")" -v m="$(median "$work/minimal.rec" "$1")" \
        'BEGIN { printf "%.2fx", v / m }'
}
echo "  veltrane / minimal: start-up $(ratio 1), its cpu $(ratio 3), drawn $(ratio 4)," \
    "idle memory $(ratio 2)"
