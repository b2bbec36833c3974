#!/usr/bin/env bash
# Compares the download engine (download_bench) with other clients, taking
# turns N times and printing the median times, their ratios and the peak
# memory of each, for files from a local nginx over loopback into /dev/shm:
#
#   plain      10 MiB and 1 GiB: curl's command-line tool, the engine, a bare
#              libcurl loop (the floor for the engine's own overhead) and the
#              window path (veltrane_window_bench: the same download through
#              the main window's command on the offscreen platform).
#   small      100 KiB, 1 MiB, 10 MiB, 100 MiB and 1 GiB: the engine against
#              the bare libcurl loop, one line a file, for the engine's cost
#              from the smallest file to the largest.
#   throttled  400 MiB from a server that gives each connection 25 MB/s
#              (nginx limit_rate 25m): curl's tool, the engine, and aria2c
#              with 4 and with 8 connections.
#   checksum   1 GiB with and without a Repr-Digest header, which the engine
#              proves; sha256sum of the same file for the cost of hashing alone.
#   far        20 MiB and 200 MiB across a long path (far_path_proxy: every
#              byte arrives half a round trip late, and each connection may
#              have WINDOW bytes from the server in flight), round trips of
#              50 and 150 ms, windows of 512 KiB and 2 MiB, over HTTP and over
#              HTTPS with HTTP/2 from a test certificate authority: the engine
#              and aria2c with 8 connections, and the bytes the server sent
#              through the path for each; curl's tool too where the path is
#              quickest and the file small, as a check of the path itself.
#              About two minutes a run on a 2-core machine; --far picks fewer.
#   interrupt  48 MiB from a server that gives each connection 3 MB/s, stopped
#              half-way and then downloaded again to the same place: the
#              engine killed (SIGKILL), the window ended by the system
#              (SIGTERM, as at a logout) and closed by a person who answers
#              Yes, beside wget -c and aria2c -x8 killed the same way. The
#              figure is the bytes the server sent for both runs, per byte of
#              the file (from nginx's log), and the file must come out whole.
#   nearby     a server close by that limits each connection to 1, 3, 10 or
#              25 MB/s (nginx limit_rate 1m to 25m), with a file for each that
#              takes one to two seconds over 8 connections at the rate (12,
#              18, 60 and 400 MiB), in two kinds: bursty, nginx as shipped,
#              which sends each request's first chunk (up to 2 MiB) at once
#              and only then holds the rate, and steady, which holds it from
#              the first byte. Over loopback and across round trips of 5 and
#              15 ms (far_path_proxy, with a window no connection fills): the
#              engine and aria2c with 8 connections, the engine's most
#              connections at once and the connections each opened. A line a
#              rate shows how long each kind takes to send a new request's
#              first 2 MiB. About 9 minutes at 7 runs on a 2-core machine;
#              --nearby picks fewer.
#   mirrors    120 MiB on three servers, 127.0.0.1, .2 and .3, that each allow
#              a client 2 connections at 5 MB/s (nginx limit_conn 2, which
#              refuses more with a 503, and limit_rate 5m), bursty and steady
#              as in the nearby case. The first names the other two (Link:
#              rel=duplicate; pri=1 and 2) and sends the file's SHA-256
#              (Digest). The engine given the first, the engine and aria2c
#              given a Metalink of the three (aria2c -x2 -s6 -k1M: two
#              connections to each, as each allows), and the engine given
#              the third, which names no mirrors: the speed one server
#              allows. Over loopback and across a round trip of 50 ms to
#              each server (far_path_proxy); the engine's most connections
#              at once, the requests refused, and each server's share of the
#              bytes; every contender's first download must match the
#              SHA-256. About 10 minutes at 7 runs on a 2-core machine;
#              --mirrors picks fewer.
#   blink      200 MiB from a server that gives each connection 4 MB/s, stopped
#              half-way (SIGTERM, so connections are cut and new ones refused)
#              and started again after 3 s, 20 s and 2 min: the engine with
#              its defaults, wget -c and aria2c -x8, nothing pressed. Whether
#              the file was saved without a person acting, and the bytes the
#              server sent per byte of the file; one that gave up is run again
#              once the server is back, and both runs count. About 20 minutes
#              a run on a 2-core machine; --blink picks fewer pauses.
#
#   bench/run_bench.sh [--build DIR] [--runs N]
#                      [--cases "plain small throttled checksum far interrupt nearby mirrors blink"]
#                      [--far "50ms 150ms 512KiB 2MiB 20MiB 200MiB http https"]
#                      [--nearby "bursty steady 1MB/s 3MB/s 10MB/s 25MB/s loopback 5ms 15ms"]
#                      [--mirrors "steady bursty loopback 50ms"]
#                      [--blink "3s 20s 2min"]
#
# DIR is the CMake build folder (default: build); the script builds into it.
# --far keeps the far-path combinations that have one of the given values in
# each of the kinds it names: --far "150ms https" runs both windows and both
# files, at 150 ms and over HTTPS only. --nearby does the same for the nearby
# case: --nearby "steady 1MB/s 25MB/s" runs both rates on every path; and
# --mirrors for the mirrors case: --mirrors "steady 50ms" runs that one; and
# --blink for the blink case: --blink 3s runs the shortest pause only.
# Installs nginx-light, time, curl, aria2, wget and nftables with apt-get
# when missing (needs root then); the blink case counts bytes with nftables.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
runs=5
cases="plain throttled checksum far"
far_filter=""
nearby_filter=""
mirrors_filter=""
blink_filter=""
usage() {
    echo "usage: $0 [--build DIR] [--runs N]" \
        "[--cases \"plain small throttled checksum far interrupt nearby mirrors blink\"]" \
        "[--far \"50ms 150ms 512KiB 2MiB 20MiB 200MiB http https\"]" \
        "[--nearby \"bursty steady 1MB/s 3MB/s 10MB/s 25MB/s loopback 5ms 15ms\"]" \
        "[--mirrors \"steady bursty loopback 50ms\"]" "[--blink \"3s 20s 2min\"]" >&2
    exit 2
}
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cases) cases="$2"; shift 2 ;;
        --far) far_filter="$2"; shift 2 ;;
        --nearby) nearby_filter="$2"; shift 2 ;;
        --mirrors) mirrors_filter="$2"; shift 2 ;;
        --blink) blink_filter="$2"; shift 2 ;;
        *) usage ;;
    esac
done
# The far path's combinations, as --far names them.
far_rtts=(50ms 150ms)
far_windows=(512KiB 2MiB)
far_sizes=(20MiB 200MiB)
far_protocols=(http https)
# The nearby case's, as --nearby names them, and the file for each rate.
nearby_servers=(bursty steady)
nearby_rates=(1MB/s 3MB/s 10MB/s 25MB/s)
nearby_paths=(loopback 5ms 15ms)
declare -A nearby_files=([1MB/s]=12MiB [3MB/s]=18MiB [10MB/s]=60MiB [25MB/s]=400MiB)
# The mirrors case's, as --mirrors names them.
mirrors_servers=(steady bursty)
mirrors_paths=(loopback 50ms)
small_sizes=(100KiB 1MiB 10MiB 100MiB 1GiB)

# Fails unless every word of a filter is one of the values it may name.
check_filter() {  # filter value...
    local filter="$1" word
    shift
    for word in $filter; do
        [[ " $* " == *" $word "* ]] || usage
    done
}
check_filter "$far_filter" "${far_rtts[@]}" "${far_windows[@]}" "${far_sizes[@]}" "${far_protocols[@]}"
check_filter "$nearby_filter" "${nearby_servers[@]}" "${nearby_rates[@]}" "${nearby_paths[@]}"
check_filter "$mirrors_filter" "${mirrors_servers[@]}" "${mirrors_paths[@]}"

# The values of one kind that a filter keeps: those it names, or all.
filter_pick() {  # filter value...
    local filter="$1" kept=() value
    shift
    for value in "$@"; do
        if [[ " $filter " == *" $value "* ]]; then
            kept+=("$value")
        fi
    done
    if [[ ${#kept[@]} -eq 0 ]]; then
        kept=("$@")
    fi
    echo "${kept[@]}"
}

# Builds the programs it times (and installs what the build needs) first.
source "$repo/scripts/common.sh"
source "$repo/bench/far_path.sh"
source "$repo/bench/nearby.sh"
source "$repo/bench/mirrors.sh"
source "$repo/bench/blink.sh"
check_filter "$blink_filter" "${blink_pauses[@]}"
veltrane_build="$build"
install_missing_packages nginx-light time curl aria2 wget nftables
# Quiet when it builds; a failure says why, or the script would end in silence.
if ! build_output="$(build_veltrane -DVELTRANE_BENCH=ON 2>&1)"; then
    echo "$build_output" >&2
    echo "the build into $build failed" >&2
    exit 1
fi

# Fails unless program $1 was found under the build folder.
require() {  # name path
    [[ -n "$2" ]] && return 0
    echo "$1 not found under $build" >&2
    exit 1
}

engine="$(find "$build" -type f -name download_bench -perm -u+x | head -n 1)"
require download_bench "$engine"
# The window path: the main window's download command on the offscreen
# platform. Measured only when that program has been built.
window="$(find "$build" -type f -name veltrane_window_bench -perm -u+x | head -n 1)"
# A bare libcurl loop, the floor for the engine's own overhead.
bare="$(find "$build" -type f -name bare_loop_bench -perm -u+x | head -n 1)"
far_proxy="$(find "$build" -type f -name far_path_proxy -perm -u+x | head -n 1)"

work="$(mktemp -d /dev/shm/veltrane-bench.XXXXXX)"
nginx_pid=""
proxy_pid=""
expected_sha256=""
stop_everything() {
    stop_proxy
    stop_mirror_paths
    if [[ -n "${blink_pid:-}" ]]; then
        kill "$blink_pid" 2>/dev/null || true
        wait "$blink_pid" 2>/dev/null || true
    fi
    if declare -F blink_count_end >/dev/null; then
        blink_count_end
    fi
    if [[ -n "$nginx_pid" ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

source "$repo/bench/warm_memory.sh"
warm_memory "$work"

mkdir -p "$work/files" "$work/out" "$work/nginx"

# Bytes in a size as the tables write it: 100KiB, 2MiB, 1GiB.
bytes_of() {  # size
    numfmt --from=iec-i "${1%B}"
}

# Random files of the given sizes, named after them (10MiB.bin), where they
# are not there yet.
make_files() {  # size...
    local size
    for size in "$@"; do
        [[ -e "$work/files/$size.bin" ]] || head -c "$(bytes_of "$size")" /dev/urandom >"$work/files/$size.bin"
    done
}
make_files 10MiB 1GiB 400MiB 48MiB
checksum="$(openssl dgst -sha256 -binary "$work/files/1GiB.bin" | base64 -w0)"
make_mirrors_file

# A certificate authority of the bench's own, and a certificate for 127.0.0.1
# signed by it, for the HTTPS server; the clients are told to trust it.
make_test_certificates() {
    local tls="$work/tls"
    mkdir -p "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=Veltrane bench certificate authority" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
        -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        >"$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
        -CAcreateserial -days 2 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
}
make_test_certificates
ca_file="$work/tls/ca.pem"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port="$(free_port)"
throttled_port="$(free_port)"
interrupt_port="$(free_port)"
https_port="$(free_port)"
nearby_port="$(free_port)"
mirrors_port="$(free_port)"
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    log_format sent '\$body_bytes_sent';
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
$(mirrors_config)
    server {
        listen 127.0.0.1:$port;
        root $work/files;
        location = /checked/1GiB.bin {
            alias $work/files/1GiB.bin;
            add_header Repr-Digest "sha-256=:$checksum:";
        }
        # The connections nginx accepted, for counting those of each download.
        location = /nginx-status {
            stub_status;
        }
    }
    server {
        listen 127.0.0.1:$nearby_port;
$(nearby_locations)
    }
    server {
        listen 127.0.0.1:$throttled_port;
        root $work/files;
        limit_rate 25m;
    }
    server {
        listen 127.0.0.1:$interrupt_port;
        root $work/files;
        limit_rate 3m;
        access_log $work/nginx/interrupt.log sent;
    }
    server {
        listen 127.0.0.1:$https_port ssl http2;
        ssl_certificate $work/tls/server.pem;
        ssl_certificate_key $work/tls/server.key;
        # This nginx offers TLS 1.3, as most HTTPS servers do, only when asked.
        ssl_protocols TLSv1.2 TLSv1.3;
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
    local aria2=(aria2c -q --allow-overwrite=true --auto-file-renaming=false
        --file-allocation=none -d "$(dirname "$3")" -o "$(basename "$3")")
    local engine_tls=() curl_tls=()
    if [[ "$2" == https://* ]]; then
        engine_tls=(--ca-file "$ca_file")
        curl_tls=(--cacert "$ca_file")
        aria2+=(--ca-certificate="$ca_file")
    fi
    case "$1" in
        curl) cmd=(curl -s -S -f "${curl_tls[@]}" -o "$3" "$2") ;;
        engine) cmd=("$engine" "${engine_tls[@]}" "$2" "$3") ;;
        engine-checked) cmd=("$engine" "${2%/*}/checked/${2##*/}" "$3") ;;
        sha256sum) cmd=(sha256sum "$work/files/${2##*/}") ;;
        bare) cmd=("$bare" "$2" "$3") ;;
        window) cmd=(env QT_QPA_PLATFORM=offscreen "$window" "$2" "$(dirname "$3")" "$(basename "$3")") ;;
        aria2c-x4) cmd=("${aria2[@]}" -x4 -s4 -k1M "$2") ;;
        aria2c-x8) cmd=("${aria2[@]}" -x8 -s8 -k1M "$2") ;;
        # The mirrors case's: the Metalink names the file, as the address does.
        aria2c-meta4) cmd=("${aria2[@]}" -x2 -s6 -k1M -M "$work/mirrors.meta4") ;;
        engine-one-server) cmd=("$engine" "$(mirror_url 3 "$2")" "$3") ;;
        engine-meta4) cmd=("$engine" "${2%/*}/mirrors.meta4" "$3") ;;
        # Continuing what is already there, as each does when asked to.
        wget) cmd=(wget -q -c -P "$(dirname "$3")" "$2") ;;
    esac
}

# The connections nginx has accepted so far, once those of the last download
# have closed: only the one asking is open then.
nginx_accepts() {
    local status=""
    for _ in $(seq 500); do
        status="$(curl -s "http://127.0.0.1:$port/nginx-status")"
        [[ "$status" == "Active connections: 1 "* ]] && break
        sleep 0.02
    done
    if [[ "$status" != "Active connections: 1 "* ]]; then
        echo "nginx still has connections open 10 s after the download: $status" >&2
        exit 1
    fi
    # The third line counts accepted, handled and requests.
    awk 'NR == 3 { print $1 }' <<<"$status"
}

# Runs one download; appends "microseconds peak_kib" to $work/<contender>.rec,
# the TCP connections nginx accepted for it to $work/<contender>.tcp, across
# the far path "bytes connections" to $work/<contender>.carried, and from the
# mirrors "refused bytes1 bytes2 bytes3" to $work/<contender>.served. Where
# expected_sha256 is set, each contender's first download must match it.
# No download may take longer than a quarter of an hour.
measure() {  # contender url dest
    local start end accepted
    command_for "$@"
    accepted=$(nginx_accepts)
    start=$(date +%s%N)
    if ! timeout 900 /usr/bin/time -f "%M" -o "$work/rss" "${cmd[@]}" >"$work/stdout" 2>"$work/stderr"; then
        echo "$1 failed on $2:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(cat "$work/rss")" >>"$work/$1.rec"
    case "$1" in
        engine*)
            sed -n 's/^most_connections=//p' "$work/stdout" >>"$work/$1.connections" ;;
        window)
            # It reports its own figures: "window_seconds=S longest_event_loop_gap_ms=G".
            tr ' ' '\n' <"$work/stdout" | sed -n 's/^longest_event_loop_gap_ms=//p' >>"$work/gaps"
            tr ' ' '\n' <"$work/stdout" | sed -n 's/^window_seconds=//p' >>"$work/clicks" ;;
    esac
    if [[ -n "$proxy_pid" ]]; then
        local before=("${proxy_counts[@]}")
        read_proxy_counts
        echo "$((proxy_counts[0] - before[0])) $((proxy_counts[1] - before[1]))" >>"$work/$1.carried"
    fi
    # The one that asked before is counted too.
    local now
    now=$(nginx_accepts)
    echo "$((now - accepted - 1))" >>"$work/$1.tcp"
    if [[ -s "$work/nginx/mirrors.log" ]]; then
        mirrors_served >>"$work/$1.served"
    fi
    if [[ -n "$expected_sha256" && $(wc -l <"$work/$1.rec") -eq 1 ]]; then
        check_sha256 "$1" "$3"
    fi
    rm -f "$work/out/"*
}

# Fails unless the file contender $1 downloaded is the one expected_sha256 names.
check_sha256() {  # contender dest
    local got
    got="$(sha256sum "$2" | cut -d' ' -f1)"
    if [[ "$got" != "$expected_sha256" ]]; then
        echo "$1 brought a file whose SHA-256 is $got, not $expected_sha256" >&2
        exit 1
    fi
}

median() {  # column of a record file
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { m = int((NR + 1) / 2); print v[m] }'
}

# A median time in seconds, from microseconds.
median_seconds() {  # record
    awk -v t="$(median "$1" 1)" 'BEGIN { printf "%.3f s", t / 1e6 }'
}

# A median peak memory in MiB, from KiB.
median_peak() {  # record
    awk -v m="$(median "$1" 2)" 'BEGIN { printf "%.1f MiB", m / 1024 }'
}

# Contender a's median time over contender b's, as "1.23x".
median_ratio() {  # a b
    awk -v a="$(median "$work/$1.rec" 1)" -v b="$(median "$work/$2.rec" 1)" 'BEGIN { printf "%.2fx", a / b }'
}

# The engine's most connections at once in each of the runs just taken, each
# value once: "8", or "2,8" when they differed.
engine_most() {
    sort -n "$work/engine.connections" | uniq | tr '\n' ',' | sed 's/,$//'
}

# "A is Nx as fast as B" from the medians of two contenders.
ratio() {  # a b format, where the format shows a / b
    awk -v a="$(median "$work/$1.rec" 1)" -v b="$(median "$work/$2.rec" 1)" -v format="  $3\n" \
        'BEGIN { printf format, a / b }'
}

# Takes turns between the contenders N times, each run's figures going to
# $work/<contender>.*.
take_turns() {  # url contender...
    local url="$1"
    shift
    local contenders=("$@")
    rm -f "$work"/*.rec "$work"/*.connections "$work"/*.carried "$work"/*.tcp "$work"/*.served \
        "$work/gaps" "$work/clicks"
    for run in $(seq "$runs"); do
        # Rotate who goes first, so no one always meets a warmer cache.
        local order=("${contenders[@]:run % ${#contenders[@]}}" "${contenders[@]:0:run % ${#contenders[@]}}")
        for who in "${order[@]}"; do
            measure "$who" "$url" "$work/out/${url##*/}"
        done
    done
}

# Takes turns between the contenders N times and prints their medians.
run_case() {  # title url contender...
    local title="$1" url="$2"
    shift 2
    local contenders=("$@")
    take_turns "$url" "${contenders[@]}"
    echo "$title, median of $runs runs:"
    for who in "${contenders[@]}"; do
        local connections=""
        if [[ -s "$work/$who.connections" ]]; then
            connections="  connections $(sort -n "$work/$who.connections" | uniq | tr '\n' ' ')"
        fi
        awk -v who="$who" -v t="$(median "$work/$who.rec" 1)" -v m="$(median "$work/$who.rec" 2)" \
            -v c="$connections" \
            'BEGIN { printf "  %-14s %8.3f s  peak %6.1f MiB%s\n", who, t / 1e6, m / 1024, c }'
    done
}

plain_case() {
    local contenders=(curl engine)
    [[ -n "$bare" ]] && contenders+=(bare)
    [[ -n "$window" ]] && contenders+=(window)
    for size in 10MiB 1GiB; do
        run_case "$size" "http://127.0.0.1:$port/$size.bin" "${contenders[@]}"
        ratio curl engine "engine is %.2fx as fast as curl's tool"
        [[ -n "$bare" ]] && ratio engine bare "engine takes %.2fx the bare loop's time"
        if [[ -n "$window" ]]; then
            ratio window engine "window path takes %.2fx the engine's time"
            # Its own clock, from the click to the command's return, leaves out Qt's start-up.
            awk -v w="$(sort -n "$work/clicks" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
                -v e="$(median "$work/engine.rec" 1)" \
                'BEGIN { printf "  window path, click to return: %.3f s, %.2fx the engine'"'"'s time\n", w, w * 1e6 / e }'
            echo "  window path: the event loop waited at most $(sort -n "$work/gaps" | tail -n 1) ms"
        else
            echo "  window path: not measured, veltrane_window_bench is not built under $build"
        fi
    done
}

# The small case's table columns, for its header and its lines alike.
small_columns() {
    printf '  %7s %9s %9s %6s %10s %10s %5s\n' "$@"
}

small_case() {
    require bare_loop_bench "$bare"
    make_files "${small_sizes[@]}"
    echo "The engine against a bare libcurl loop over loopback, unthrottled, median of $runs runs;"
    echo "most: the engine's most connections at once, over the runs."
    small_columns "" "" "" "" peak peak ""
    small_columns file engine bare ratio engine bare most
    local size
    for size in "${small_sizes[@]}"; do
        take_turns "http://127.0.0.1:$port/$size.bin" engine bare
        small_columns "$size" "$(median_seconds "$work/engine.rec")" "$(median_seconds "$work/bare.rec")" \
            "$(median_ratio engine bare)" "$(median_peak "$work/engine.rec")" \
            "$(median_peak "$work/bare.rec")" "$(engine_most)"
    done
}

throttled_case() {
    run_case "400 MiB, 25 MB/s per connection" "http://127.0.0.1:$throttled_port/400MiB.bin" \
        curl engine aria2c-x4 aria2c-x8
    ratio engine aria2c-x8 "engine takes %.2fx aria2c -x8's time"
    ratio engine aria2c-x4 "engine takes %.2fx aria2c -x4's time"
    ratio curl engine "engine is %.2fx as fast as curl's tool"
}

checksum_case() {
    run_case "1 GiB, with and without a Repr-Digest to prove" "http://127.0.0.1:$port/1GiB.bin" \
        engine engine-checked sha256sum
    awk -v e="$(median "$work/engine.rec" 1)" -v c="$(median "$work/engine-checked.rec" 1)" \
        -v h="$(median "$work/sha256sum.rec" 1)" \
        'BEGIN { printf "  proving the checksum cost %.3f s; sha256sum alone took %.3f s\n", (c - e) / 1e6, h / 1e6 }'
}

# The bytes nginx sent for the interruption case's requests so far. A
# request is logged once it ends, so it waits until the log stops growing.
interrupt_bytes() {
    local before=-1 now
    for _ in $(seq 50); do
        now=$(awk '{ s += $1 } END { print s + 0 }' "$work/nginx/interrupt.log" 2>/dev/null || echo 0)
        [[ "$now" == "$before" ]] && break
        before=$now
        sleep 0.2
    done
    echo "$now"
}

# Starts contender $1 on the interruption case's file in the background,
# stops it with signal $2 once half the file is on the disk, then downloads
# again to completion; appends the bytes carried per byte of the file to
# $work/$1-$2.ratio, and fails if the file is not the server's.
interrupt_once() {  # contender signal
    local url="http://127.0.0.1:$interrupt_port/48MiB.bin" dest="$work/out/48MiB.bin"
    local size half pid
    size=$(stat -c %s "$work/files/48MiB.bin")
    half=$((size / 2))
    rm -rf "$work/out" && mkdir -p "$work/out"
    : >"$work/nginx/interrupt.log"
    command_for "$1" "$url" "$dest"
    "${cmd[@]}" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 2400); do
        (( $(du -sB1 "$work/out" | cut -f1) >= half )) && break
        sleep 0.05
    done
    kill "-$2" "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if ! timeout 900 "${cmd[@]}" >/dev/null 2>"$work/stderr"; then
        echo "$1 could not continue after $2:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    cmp -s "$dest" "$work/files/48MiB.bin" || { echo "$1 after $2: the file is not the server's" >&2; exit 1; }
    awk -v b="$(interrupt_bytes)" -v s="$size" 'BEGIN { printf "%.3f\n", b / s }' >>"$work/$1-$2.ratio"
}

interrupt_case() {
    local rows=("engine KILL" "wget KILL" "aria2c-x8 KILL")
    if [[ -n "$window" ]]; then
        rows+=("window TERM" "window USR1")
    fi
    rm -f "$work"/*.ratio
    for run in $(seq "$runs"); do
        for row in "${rows[@]}"; do
            interrupt_once $row
        done
    done
    echo "48 MiB at 3 MB/s per connection, stopped half-way and downloaded again;" \
        "bytes carried per byte of the file, median of $runs runs:"
    local labels=("engine, SIGKILL" "wget -c, SIGKILL" "aria2c -x8, SIGKILL"
        "window, SIGTERM (a logout)" "window, closed and Yes answered")
    local i=0
    for row in "${rows[@]}"; do
        local file="$work/${row/ /-}.ratio"
        printf "  %-32s %sx  (runs: %s)\n" "${labels[$i]}" \
            "$(sort -n "$file" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
            "$(tr '\n' ' ' <"$file")"
        i=$((i + 1))
    done
}

for name in $cases; do
    "${name}_case"
done
echo "median of $runs paired runs; nginx on 127.0.0.1, files and downloads in /dev/shm"
