#!/usr/bin/env bash
# Where the main thread's instructions go while Veltrane starts, against the
# empty dialog that run_startup_bench.sh compares it with, by library:
#
#   until map    from exec until the first window is mapped
#   map to draw  from then until the first drawing is sent to the display
#
# Each program runs once under callgrind (valgrind) on a private display with
# a session bus, both built in Release. Instructions are not time: callgrind
# runs the threads one after the other and counts no waiting, no page faults
# and no kernel work, so use it to find which work differs, and
# run_startup_bench.sh to learn whether a change is faster.
#
#   bench/startup/profile_startup.sh [--build DIR] [--keep DIR]
#
# DIR is the Release build folder (default: build-release); --keep leaves the
# callgrind files in a folder for callgrind_annotate.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$repo/build-release"
keep=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --keep) keep="$2"; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--keep DIR]" >&2; exit 2 ;;
    esac
done

source "$repo/bench/startup/contenders.sh"
prepare_contenders "$repo" "$build" "${TMPDIR:-/tmp}" valgrind
start_private_display

# Runs $1 under callgrind until it has sent its first drawing. Callgrind
# writes a part at each trigger: part 1 ends at the map, part 2 at the first
# image sent; a file per thread, thread 1 the main one.
profile() {
    valgrind --tool=callgrind --separate-threads=yes \
        --dump-before=xcb_map_window --dump-before=xcb_shm_put_image \
        --dump-before=xcb_put_image --callgrind-out-file="$work/$1.%p" \
        "${program[$1]}" >/dev/null 2>"$work/$1.log" &
    local pid=$! deadline=$((SECONDS + 120))
    until compgen -G "$work/$1.*.2-01" >/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || ((SECONDS > deadline)); then
            echo "$1 did not draw under callgrind; see its log:" >&2
            cat "$work/$1.log" >&2
            exit 1
        fi
        sleep 0.2
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

# Instructions of one part of the main thread, by library: "library count".
# Read from callgrind's file itself: self costs count under the object last
# named by "ob="; the line after "calls=" is the cost of a call, already
# counted in its callee, so it is skipped. Threads still inside a call when a
# part ends have that call's cost written this way too.
by_library() {  # who, part
    python3 - "$(compgen -G "$work/$1.*.$2-01" | head -n 1)" <<'PYTHON'
import collections, os, sys
names, totals, library, skip = {}, collections.Counter(), "?", False
for line in open(sys.argv[1]):
    if skip:
        skip = False
    elif line.startswith(("ob=", "cob=")):
        # A name is given once, at its first mention; later ones give its number.
        key, _, name = line.partition("=")[2].strip().partition(" ")
        if name:
            names[key] = os.path.basename(name)
        if line.startswith("ob="):
            library = names.get(key, key)
    elif line.startswith("calls="):
        skip = True
    elif line[:1].isdigit() or line[:1] in "+-*":
        totals[library] += int(line.split()[-1])
for name, count in totals.items():
    print(name, count)
PYTHON
}

for who in veltrane minimal; do
    echo "Profiling $who under callgrind..." >&2
    profile "$who"
    by_library "$who" 1 >"$work/$who.map"
    by_library "$who" 2 >"$work/$who.draw"
done

echo "Main thread's instructions, in millions, by library (Release builds):"
printf "  %-32s %10s %10s %12s %12s\n" "" "until map" "" "map to draw" ""
printf "  %-32s %10s %10s %12s %12s\n" "library" "veltrane" "minimal" "veltrane" "minimal"
awk '{ key = FILENAME; sub(".*/", "", key); v[$1, key] = $2; names[$1] = 1 }
     END {
         for (n in names) {
             vm = v[n, "veltrane.map"]; mm = v[n, "minimal.map"]
             vd = v[n, "veltrane.draw"]; md = v[n, "minimal.draw"]
             printf "%s %d %d %d %d\n", n, vm, mm, vd, md
             t[1] += vm; t[2] += mm; t[3] += vd; t[4] += md
         }
         printf "(all) %d %d %d %d\n", t[1], t[2], t[3], t[4]
     }' "$work"/veltrane.map "$work"/minimal.map "$work"/veltrane.draw "$work"/minimal.draw |
    sort -k2,2nr |
    awk '$2 + $3 + $4 + $5 >= 100000 {
             printf "  %-32s %10.2f %10.2f %12.2f %12.2f\n", $1, $2 / 1e6, $3 / 1e6, $4 / 1e6, $5 / 1e6
         }'

if [[ -n "$keep" ]]; then
    mkdir -p "$keep"
    cp "$work"/veltrane.* "$work"/minimal.* "$keep"/
    echo "callgrind files kept in $keep" >&2
fi
