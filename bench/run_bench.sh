#!/usr/bin/env bash
# Compares the download engine (download_bench) with curl's command-line tool:
# 10 MiB and 1 GiB from a local nginx over loopback into /dev/shm, taking turns
# N times; prints the median times, their ratio and the peak memory of each.
# When built, it also runs a bare libcurl loop (the floor for the engine's own
# overhead) and the window path (veltrane_window_bench: the same download
# through the main window's command on the offscreen platform).
#
#   bench/run_bench.sh [--build DIR] [--runs N]
#
# DIR is the CMake build folder (default: build); the script builds into it.
# Installs nginx-light, time and curl with apt-get when missing (needs root then).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
runs=5
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--runs N]" >&2; exit 2 ;;
    esac
done

# Builds the programs it times (and installs what the build needs) first.
source "$repo/scripts/common.sh"
veltrane_build="$build"
install_missing_packages nginx-light time curl
build_veltrane -DVELTRANE_BENCH=ON >/dev/null

engine="$(find "$build" -type f -name download_bench -perm -u+x | head -n 1)"
if [[ -z "$engine" ]]; then
    echo "download_bench not found under $build" >&2
    exit 1
fi
# The window path: the main window's download command on the offscreen
# platform. Measured only when that program has been built.
window="$(find "$build" -type f -name veltrane_window_bench -perm -u+x | head -n 1)"
# A bare libcurl loop, the floor for the engine's own overhead.
bare="$(find "$build" -type f -name bare_loop_bench -perm -u+x | head -n 1)"

work="$(mktemp -d /dev/shm/veltrane-bench.XXXXXX)"
nginx_pid=""
stop_everything() {
    if [[ -n "$nginx_pid" ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

# On a virtual machine the first touch of a guest page costs a trip to the
# host, so whichever contender happens to get fresh pages runs up to 4x slower
# (seen here: the same program took 0.8 s or 3.0 s for 1 GiB). Touching the
# free memory once through tmpfs first makes the runs comparable.
warm_memory() {
    local available_gib
    available_gib=$(awk '/MemAvailable/ { print int($2 / 1048576) }' /proc/meminfo)
    local gib=$((available_gib - 3))
    (( gib > 20 )) && gib=20
    (( gib < 1 )) && return 0
    echo "Touching ${gib} GiB of free memory once, so that first-touch costs stay out of the runs..." >&2
    head -c "${gib}G" /dev/zero >"$work/warm" || true
    rm -f "$work/warm"
}
warm_memory

mkdir -p "$work/files" "$work/out" "$work/nginx"
head -c 10M /dev/urandom >"$work/files/10MiB.bin"
head -c 1G /dev/urandom >"$work/files/1GiB.bin"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/files;
    }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/10MiB.bin" && break
    sleep 0.1
done

# Sets cmd to the command line that makes contender $1 fetch URL $2 into DEST $3.
command_for() {
    case "$1" in
        curl) cmd=(curl -s -S -f -o "$3" "$2") ;;
        engine) cmd=("$engine" "$2" "$3") ;;
        bare) cmd=("$bare" "$2" "$3") ;;
        window) cmd=(env QT_QPA_PLATFORM=offscreen "$window" "$2" "$(dirname "$3")" "$(basename "$3")") ;;
    esac
}

# Runs one download; appends "microseconds peak_kib" to $work/<contender>.rec.
measure() {  # contender url dest
    local start end
    command_for "$@"
    start=$(date +%s%N)
    if ! /usr/bin/time -f "%M" -o "$work/rss" "${cmd[@]}" >"$work/stdout" 2>"$work/stderr"; then
        echo "$1 failed on $2:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(cat "$work/rss")" >>"$work/$1.rec"
    if [[ "$1" == window ]]; then
        # It reports its own figures: "window_seconds=S longest_event_loop_gap_ms=G".
        tr ' ' '\n' <"$work/stdout" | sed -n 's/^longest_event_loop_gap_ms=//p' >>"$work/gaps"
        tr ' ' '\n' <"$work/stdout" | sed -n 's/^window_seconds=//p' >>"$work/clicks"
    fi
    rm -f "$work/out/"*
}

median() {  # column of a record file
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { m = int((NR + 1) / 2); print v[m] }'
}

contenders=(curl engine)
[[ -n "$bare" ]] && contenders+=(bare)
[[ -n "$window" ]] && contenders+=(window)

for size in 10MiB 1GiB; do
    url="http://127.0.0.1:$port/$size.bin"
    rm -f "$work"/*.rec "$work/gaps" "$work/clicks"
    for run in $(seq "$runs"); do
        # Rotate who goes first, so no one always meets a warmer cache.
        order=("${contenders[@]:run % ${#contenders[@]}}" "${contenders[@]:0:run % ${#contenders[@]}}")
        for who in "${order[@]}"; do
            measure "$who" "$url" "$work/out/$size.bin"
        done
    done
    echo "$size, median of $runs runs:"
    for who in "${contenders[@]}"; do
        awk -v who="$who" -v t="$(median "$work/$who.rec" 1)" -v m="$(median "$work/$who.rec" 2)" \
            'BEGIN { printf "  %-7s %8.3f s  peak %6.1f MiB\n", who, t / 1e6, m / 1024 }'
    done
    engine_us=$(median "$work/engine.rec" 1)
    awk -v c="$(median "$work/curl.rec" 1)" -v e="$engine_us" \
        'BEGIN { printf "  engine is %.2fx as fast as curl'"'"'s tool\n", c / e }'
    if [[ -n "$bare" ]]; then
        awk -v b="$(median "$work/bare.rec" 1)" -v e="$engine_us" \
            'BEGIN { printf "  engine takes %.2fx the bare loop'"'"'s time\n", e / b }'
    fi
    if [[ -n "$window" ]]; then
        awk -v w="$(median "$work/window.rec" 1)" -v e="$engine_us" \
            'BEGIN { printf "  window path takes %.2fx the engine'"'"'s time\n", w / e }'
        # Its own clock, from the click to the command's return, leaves out Qt's start-up.
        awk -v w="$(sort -n "$work/clicks" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
            -v e="$engine_us" \
            'BEGIN { printf "  window path, click to return: %.3f s, %.2fx the engine'"'"'s time\n", w, w * 1e6 / e }'
        echo "  window path: the event loop waited at most $(sort -n "$work/gaps" | tail -n 1) ms"
    else
        echo "  window path: not measured, veltrane_window_bench is not built under $build"
    fi
done
echo "median of $runs paired runs; nginx on 127.0.0.1, files and downloads in /dev/shm"
