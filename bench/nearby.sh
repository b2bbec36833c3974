# The nearby case of run_bench.sh: a server close by that limits each
# connection, as mirrors do with nginx's limit_rate, reached over loopback or
# across a short path (far_path_proxy). Sourced by run_bench.sh, whose
# variables ($work, $runs, $nearby_port, the nearby_* lists) and helpers it
# uses.
# shellcheck shell=bash disable=SC2154

# Big enough for a bursty server's first 2 MiB in one round trip, so that the
# path delays each connection but never limits it.
nearby_window=4MiB

# nginx's limit for a rate as the tables write it: 3MB/s is 3m.
nearby_limit() {  # rate
    echo "${1%MB/s}m"
}

# The server's locations, /<kind>/<limit>/ for each kind and rate. A bursty
# one is nginx as shipped: it sends a request's first chunk (up to 2 MiB with
# sendfile) at once, then holds the rate. A steady one sends a 32nd of a
# second's worth at a time, so the rate holds from the first byte. A fixed
# small chunk would not do: nginx waits whole milliseconds after each, and
# 16 KiB at 25 MB/s takes less than one, so it would send a second's worth
# at once; a 32nd of a second is 31 ms, which also keeps the rate within 1%.
nearby_locations() {
    local rate limit
    for rate in "${nearby_rates[@]}"; do
        limit="$(nearby_limit "$rate")"
        echo "location /bursty/$limit/ { alias $work/files/; limit_rate $limit; }"
        echo "location /steady/$limit/ { alias $work/files/; limit_rate $limit;" \
            "sendfile_max_chunk $((${rate%MB/s} * 32))k; }"
    done
}

nearby_url() {  # server_port kind rate
    echo "http://127.0.0.1:$1/$2/$(nearby_limit "$3")/${nearby_files[$3]}.bin"
}

# The values of one kind that --nearby keeps: those it names, or all.
nearby_pick() {  # value...
    filter_pick "$nearby_filter" "$@"
}

# How long each kind of server takes to send the first 2 MiB of a new
# request, by curl's tool over loopback: at once when it bursts, at the rate
# when it holds it.
nearby_check() {
    local rate kind line seconds
    for rate in $(nearby_pick "${nearby_rates[@]}"); do
        line="  $rate: the first 2 MiB of a request took"
        for kind in $(nearby_pick "${nearby_servers[@]}"); do
            seconds=$(curl -s -S -f -o /dev/null -r 0-2097151 -w '%{time_total}' \
                "$(nearby_url "$nearby_port" "$kind" "$rate")")
            line+=" $(printf '%.3f' "$seconds") s from $kind,"
        done
        echo "$line $(awk -v r="${rate%MB/s}" 'BEGIN { printf "%.3f", 2 / r }') s at the rate"
    done
}

# The nearby table's columns, for its header and its lines alike.
nearby_columns() {
    printf '  %-6s %6s %6s %-8s %9s %9s %6s %5s %6s %6s\n' "$@"
}

# One line of the nearby table, from the records of the turns just taken.
nearby_row() {  # kind rate path
    nearby_columns "$1" "$2" "${nearby_files[$2]}" "$3" \
        "$(median_seconds "$work/engine.rec")" "$(median_seconds "$work/aria2c-x8.rec")" \
        "$(median_ratio engine aria2c-x8)" "$(engine_most)" \
        "$(median "$work/engine.tcp" 1)" "$(median "$work/aria2c-x8.tcp" 1)"
}

nearby_case() {
    local rate path kind server_port
    for rate in $(nearby_pick "${nearby_rates[@]}"); do
        make_files "${nearby_files[$rate]}"
    done
    echo "Nearby server that limits each connection, median of $runs runs. bursty: nginx as"
    echo "shipped, which sends each request's first chunk at once; steady: the rate holds from"
    echo "the first byte. Paths: loopback, or round trips of 5 and 15 ms with a window of $nearby_window."
    echo "most: the engine's most connections at once, over the runs; tcp: the connections"
    echo "each opened (nginx's count)."
    nearby_check
    nearby_columns "" "" "" "" "" "" "" "" tcp tcp
    nearby_columns server rate file path engine aria2c-x8 ratio most engine aria2c
    for path in $(nearby_pick "${nearby_paths[@]}"); do
        server_port="$nearby_port"
        if [[ "$path" != loopback ]]; then
            start_proxy "$path" "$nearby_window" "$nearby_port"
            server_port="$proxy_port"
        fi
        for kind in $(nearby_pick "${nearby_servers[@]}"); do
            for rate in $(nearby_pick "${nearby_rates[@]}"); do
                take_turns "$(nearby_url "$server_port" "$kind" "$rate")" engine aria2c-x8
                nearby_row "$kind" "$rate" "$path"
            done
        done
        stop_proxy
    done
}
