# The far case of run_bench.sh: downloads across a long path that
# far_path_proxy makes on loopback. Sourced by run_bench.sh, whose variables
# ($work, $runs, $port, $https_port, $far_proxy, the far_* lists) and helpers
# it uses; the nearby case starts the same path.
# shellcheck shell=bash disable=SC2154

# Bytes the server sent through the path, and connections; measure reads them.
# shellcheck disable=SC2034
proxy_counts=(0 0)

# Starts the path in front of the server on port $3; sets proxy_port.
start_proxy() {  # rtt window server_port
    require far_path_proxy "$far_proxy"
    proxy_port="$(free_port)"
    rm -f "$work/proxy.counts"
    "$far_proxy" --listen "$proxy_port" --upstream "$3" --rtt-ms "${1%ms}" \
        --window-bytes "$(bytes_of "$2")" --count-file "$work/proxy.counts" &
    proxy_pid=$!
    await_proxy "$work/proxy.counts" "port $proxy_port"
    read_proxy_counts
}

# Returns once the proxy whose count file is $1 listens: the file appears then.
await_proxy() {  # count_file where
    for _ in $(seq 100); do
        [[ -s "$1" ]] && break
        sleep 0.05
    done
    if [[ ! -s "$1" ]]; then
        echo "far_path_proxy did not start listening on $2" >&2
        exit 1
    fi
}

stop_proxy() {
    if [[ -n "$proxy_pid" ]]; then
        kill "$proxy_pid" 2>/dev/null || true
        wait "$proxy_pid" 2>/dev/null || true
        proxy_pid=""
    fi
}

# Sets proxy_counts from the proxy's count file once its last connection has
# closed, which takes about a round trip after a client ends.
read_proxy_counts() {
    local line=""
    for _ in $(seq 500); do
        line="$(cat "$work/proxy.counts" 2>/dev/null || true)"
        [[ "$line" == *" open=0" ]] && break
        sleep 0.02
    done
    if [[ "$line" != *" open=0" ]]; then
        echo "the far path still has connections open 10 s after the download: $line" >&2
        exit 1
    fi
    local bytes="${line#server_bytes=}"
    local connections="${line#* connections=}"
    proxy_counts=("${bytes%% *}" "${connections%% *}")
}

# The values of one kind that --far keeps: those it names, or all.
far_pick() {  # value...
    filter_pick "$far_filter" "$@"
}

# The median of column $2 of a record file, over the size of file $3.
median_per_byte() {  # record column file
    awk -v m="$(median "$1" "$2")" -v size="$(stat -c %s "$3")" 'BEGIN { printf "%.3f", m / size }'
}

# The far table's columns, for its header and its lines alike.
far_columns() {
    printf '  %6s %7s %7s %-5s %9s %9s %6s %8s %8s %5s %6s %6s\n' "$@"
}

# One line of the far table, from the records of the turns just taken.
far_row() {  # rtt window size protocol
    local file="$work/files/$3.bin"
    far_columns "$1" "$2" "$3" "$4" \
        "$(median_seconds "$work/engine.rec")" "$(median_seconds "$work/aria2c-x8.rec")" \
        "$(median_ratio engine aria2c-x8)" \
        "$(median_per_byte "$work/engine.carried" 1 "$file")x" \
        "$(median_per_byte "$work/aria2c-x8.carried" 1 "$file")x" \
        "$(engine_most)" "$(median "$work/engine.carried" 2)" "$(median "$work/aria2c-x8.carried" 2)"
}

# One connection alone carries at most a window per round trip: curl's tool
# shows whether the path does what it should.
far_check_row() {  # rtt window size
    awk -v t="$(median "$work/curl.rec" 1)" -v size="$(stat -c %s "$work/files/$3.bin")" \
        -v rtt="${1%ms}" -v window="$(bytes_of "$2")" \
        'BEGIN { printf "      one connection, curl'"'"'s tool: %.3f s; a window per round trip takes %.3f s, before the handshake\n",
                 t / 1e6, size / window * rtt / 1000 }'
}

far_case() {
    make_files "${far_sizes[@]}"
    echo "Far path, median of $runs runs: every byte arrives half a round trip late, and each"
    echo "connection may have a window of bytes from the server in flight. https: the engine"
    echo "speaks HTTP/2, aria2c HTTP/1.1. carried: the bytes the server sent through the path,"
    echo "per byte of the file; most: the engine's most connections at once, over the runs;"
    echo "tcp: the connections each opened through the path."
    far_columns "" "" "" "" "" "" "" carried carried "" tcp tcp
    far_columns rtt window file proto engine aria2c-x8 ratio engine aria2c most engine aria2c
    local rtt window protocol size server_port scheme
    for rtt in $(far_pick "${far_rtts[@]}"); do
        for window in $(far_pick "${far_windows[@]}"); do
            for protocol in $(far_pick "${far_protocols[@]}"); do
                server_port="$port" scheme=http
                if [[ "$protocol" == https ]]; then
                    server_port="$https_port" scheme=https
                fi
                start_proxy "$rtt" "$window" "$server_port"
                for size in $(far_pick "${far_sizes[@]}"); do
                    local contenders=(engine aria2c-x8)
                    local checked=""
                    if [[ "$rtt $window $size" == "${far_rtts[0]} ${far_windows[0]} ${far_sizes[0]}" ]]; then
                        contenders+=(curl)
                        checked=yes
                    fi
                    take_turns "$scheme://127.0.0.1:$proxy_port/$size.bin" "${contenders[@]}"
                    far_row "$rtt" "$window" "$size" "$protocol"
                    if [[ -n "$checked" ]]; then
                        far_check_row "$rtt" "$window" "$size"
                    fi
                done
                stop_proxy
            done
        done
    done
}
