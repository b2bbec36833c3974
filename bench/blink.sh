# The blink case of run_bench.sh: a server that goes away half-way through a
# download and comes back a while later, as one that is restarted or a
# network that drops. Its own nginx, paced at $blink_rate per connection, is
# stopped (SIGTERM, which closes every connection and refuses new ones) once
# half the file is on the disk, and started again after 3 s, 20 s or 2 min.
# Each contender runs with its defaults and nothing pressed: whether the file
# was saved without a person acting, and the bytes the server sent per byte
# of the file. A contender that gave up is run once more after the server is back,
# as a person would (the engine continues its kept part, wget -c and aria2c
# their own), and its bytes count both runs. Sourced by run_bench.sh, whose
# variables ($work, $runs, $engine, $blink_filter) and helpers it uses.
# shellcheck shell=bash disable=SC2154

blink_pauses=(3s 20s 2min)
blink_rate=4m
blink_file=200MiB
blink_contenders=(engine wget aria2c-x8)
blink_pid=""

# The values of one kind that --blink keeps: those it names, or all.
blink_pick() {  # value...
    filter_pick "$blink_filter" "$@"
}

blink_seconds() {  # pause: 3s, 20s, 2min
    case "$1" in
        *min) echo $((${1%min} * 60)) ;;
        *s) echo "${1%s}" ;;
    esac
}

blink_config() {
    mkdir -p "$work/blink"
    cat >"$work/blink/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/blink/error.log;
pid $work/blink/nginx.pid;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $work/blink/body;
    proxy_temp_path $work/blink/proxy;
    fastcgi_temp_path $work/blink/fastcgi;
    uwsgi_temp_path $work/blink/uwsgi;
    scgi_temp_path $work/blink/scgi;
    server {
        listen 127.0.0.1:$blink_port;
        root $work/files;
        limit_rate $blink_rate;
    }
}
CONF
}

blink_start() {
    /usr/sbin/nginx -c "$work/blink/nginx.conf" -p "$work/blink" &
    blink_pid=$!
    # A HEAD request, whose answer has no body: it adds nothing to the count.
    for _ in $(seq 100); do
        curl -s -I -o /dev/null "http://127.0.0.1:$blink_port/$blink_file.bin" && break
        sleep 0.05
    done
}

# Stops nginx as a shutdown does: every connection is closed at once, and
# new ones are refused until it starts again.
blink_stop() {
    kill -TERM "$blink_pid" 2>/dev/null || true
    wait "$blink_pid" 2>/dev/null || true
    blink_pid=""
}

# What the server sends is counted by the kernel, packet by packet, as it
# leaves the server's port. nginx's log misses what a request it was stopped
# in the middle of had sent, and adding the sockets' own counts at the stop
# still summed to less than the file for clients of many connections. The
# count includes the IP and TCP headers (a fraction of a percent) and the
# probes' HEAD answers (a few hundred bytes). Needs root and nftables.
blink_counter_table=veltrane_blink

blink_count_from_zero() {
    nft delete table inet "$blink_counter_table" 2>/dev/null || true
    nft add table inet "$blink_counter_table"
    nft add chain inet "$blink_counter_table" out "{ type filter hook output priority 0; }"
    nft add rule inet "$blink_counter_table" out tcp sport "$blink_port" counter
}

blink_counted() {
    nft list table inet "$blink_counter_table" |
        awk '/counter/ { for (i = 1; i < NF; ++i) if ($i == "bytes") print $(i + 1) }'
}

blink_count_end() {
    nft delete table inet "$blink_counter_table" 2>/dev/null || true
}

# One run of contender $1 through a pause of $2; appends "saved ratio" to
# $work/blink-$1-$2.rec, saved being 1 when the file came out whole without
# a second run.
blink_once() {  # contender pause
    local url="http://127.0.0.1:$blink_port/$blink_file.bin" dest="$work/out/$blink_file.bin"
    local size half pid saved=0
    size=$(stat -c %s "$work/files/$blink_file.bin")
    half=$((size / 2))
    rm -rf "$work/out" && mkdir -p "$work/out"
    blink_start
    blink_count_from_zero
    command_for "$1" "$url" "$dest"
    "${cmd[@]}" >/dev/null 2>"$work/stderr" &
    pid=$!
    for _ in $(seq 6000); do
        (($(du -sB1 "$work/out" | cut -f1) >= half)) && break
        sleep 0.05
    done
    blink_stop
    sleep "$(blink_seconds "$2")"
    blink_start
    if wait "$pid" && cmp -s "$dest" "$work/files/$blink_file.bin"; then
        saved=1
    elif ! timeout 900 "${cmd[@]}" >/dev/null 2>"$work/stderr" ||
        ! cmp -s "$dest" "$work/files/$blink_file.bin"; then
        echo "$1 could not finish after a $2 blink, even run again:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    blink_stop
    awk -v saved="$saved" -v b="$(blink_counted)" -v s="$size" \
        'BEGIN { printf "%d %.3f\n", saved, b / s }' >>"$work/blink-$1-$2.rec"
}

blink_case() {
    local pause who
    blink_port="$(free_port)"
    make_files "$blink_file"
    blink_config
    rm -f "$work"/blink-*.rec
    for _ in $(seq "$runs"); do
        for pause in $(blink_pick "${blink_pauses[@]}"); do
            for who in "${blink_contenders[@]}"; do
                blink_once "$who" "$pause"
            done
        done
    done
    blink_count_end
    echo "$blink_file at ${blink_rate%m} MB/s per connection, the server stopped half-way and started"
    echo "again after a pause; median of $runs runs. saved: runs that saved the file with nobody"
    echo "acting; bytes: what left the server's port (packet headers included) per byte of the file, a second"
    echo "run included where the first gave up."
    printf '  %-6s %-10s %7s %7s\n' pause contender saved bytes
    for pause in $(blink_pick "${blink_pauses[@]}"); do
        for who in "${blink_contenders[@]}"; do
            local rec="$work/blink-$who-$pause.rec"
            printf '  %-6s %-10s %7s %6sx\n' "$pause" "$who" \
                "$(awk '{ s += $1 } END { print s "/" NR }' "$rec")" "$(median "$rec" 2)"
        done
    done
}
