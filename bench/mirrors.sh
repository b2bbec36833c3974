# The mirrors case of run_bench.sh: one file on three servers, on loopback's
# addresses 127.0.0.1, .2 and .3, that each allow a client 2 connections at
# 5 MB/s, as mirrors do with nginx's limit_conn and limit_rate. The first
# names the other two (Link: rel=duplicate) and sends the file's SHA-256
# (Digest), as a mirror network's main server does. Reached over loopback or
# across a path to each (far_path_proxy). Sourced by run_bench.sh, whose
# variables ($work, $runs, $mirrors_port, $far_proxy, the mirrors_* lists)
# and helpers it uses.
# shellcheck shell=bash disable=SC2154

mirrors_file=120MiB
mirrors_addresses=(127.0.0.1 127.0.0.2 127.0.0.3)
# What each server allows one client: more connections are refused (503).
mirrors_connections=2
mirrors_limit=5m
# A window per round trip is 40 MB/s at 50 ms, far above a connection's 5 MB/s,
# and holds a bursty server's first chunk: the round trip is all that is far.
mirrors_window=2MiB
# The file's SHA-256, in hexadecimal and as the Digest header writes it.
mirrors_sha256=""
mirrors_digest=""
# The far paths, one a server, all on one port; the processes to stop.
mirror_path_port=""
mirror_path_pids=()

# Makes the file once and reads its SHA-256, which nginx's settings name.
make_mirrors_file() {
    make_files "$mirrors_file"
    mirrors_sha256="$(sha256sum "$work/files/$mirrors_file.bin" | cut -d' ' -f1)"
    mirrors_digest="$(openssl dgst -sha256 -binary "$work/files/$mirrors_file.bin" | base64 -w0)"
}

# nginx's settings for the three servers, inside its http block. Each has a
# limit of its own, as separate machines do: the client's address is the
# same on all three. Each request's status, bytes and server go to a log,
# which measure reads after each download. Under /bursty/ nginx paces as
# shipped, and under /steady/ from the first byte, as the nearby case's
# servers do.
mirrors_config() {
    echo "log_format mirrors '\$server_addr \$status \$body_bytes_sent';"
    # The first names the others at the port it was asked on, so that behind
    # the far paths, which listen on one port of each address, the mirrors
    # are reached through theirs.
    # shellcheck disable=SC2016
    echo 'map $http_host $mirrors_asked_port { "~:(?<port>[0-9]+)$" $port; default 80; }'
    local n
    for n in 1 2 3; do
        echo "limit_conn_zone \$binary_remote_addr zone=mirror$n:1m;"
        echo "server {"
        echo "    listen ${mirrors_addresses[n - 1]}:$mirrors_port;"
        echo "    access_log $work/nginx/mirrors.log mirrors;"
        echo "    limit_conn mirror$n $mirrors_connections;"
        echo "    limit_rate $mirrors_limit;"
        if [[ $n == 1 ]]; then
            local other
            for other in 2 3; do
                echo "    add_header Link" \
                    "\"<http://${mirrors_addresses[other - 1]}:\$mirrors_asked_port\$uri>; rel=duplicate; pri=$((other - 1))\"" \
                    "always;"
            done
            echo "    add_header Digest \"SHA-256=$mirrors_digest\" always;"
        fi
        echo "    location /bursty/ { alias $work/files/; }"
        echo "    location /steady/ { alias $work/files/;" \
            "sendfile_max_chunk $((${mirrors_limit%m} * 32))k; }"
        echo "}"
    done
}

# The values of one kind that --mirrors keeps: those it names, or all.
mirrors_pick() {  # value...
    filter_pick "$mirrors_filter" "$@"
}

# The same file on the nth server, from its address on the first.
mirror_url() {  # n url
    echo "http://${mirrors_addresses[$1 - 1]}:${2#http://127.0.0.1:}"
}

# Starts a path in front of each server, all listening on one port of the
# server's own address; sets mirror_path_port.
start_mirror_paths() {  # rtt
    require far_path_proxy "$far_proxy"
    mirror_path_port="$(free_port)"
    local address
    for address in "${mirrors_addresses[@]}"; do
        rm -f "$work/path-$address.counts"
        "$far_proxy" --address "$address" --listen "$mirror_path_port" --upstream "$mirrors_port" \
            --rtt-ms "${1%ms}" --window-bytes "$(bytes_of "$mirrors_window")" \
            --count-file "$work/path-$address.counts" &
        mirror_path_pids+=($!)
    done
    for address in "${mirrors_addresses[@]}"; do
        await_proxy "$work/path-$address.counts" "$address:$mirror_path_port"
    done
}

stop_mirror_paths() {
    local pid
    for pid in "${mirror_path_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    mirror_path_pids=()
}

# Fails unless the first server's answers, a whole one and a range alike,
# name both mirrors and the file's checksum.
check_mirror_headers() {  # url
    local expected=("Digest: SHA-256=$mirrors_digest"
        "Link: <$(mirror_url 2 "$1")>; rel=duplicate; pri=1"
        "Link: <$(mirror_url 3 "$1")>; rel=duplicate; pri=2")
    local asked headers line
    for asked in "200 OK" "206 Partial Content"; do
        # A whole answer is cut off once its headers are in, as too long.
        local cut=(--max-filesize 1)
        [[ "$asked" == 206* ]] && cut=(-r 0-0)
        headers="$(curl -s -D - -o /dev/null "${cut[@]}" "$1" | tr -d '\r' || true)"
        for line in "HTTP/1.1 $asked" "${expected[@]}"; do
            if ! grep -qxF "$line" <<<"$headers"; then
                echo "the first server's $asked answer to $1 lacks \"$line\":" >&2
                echo "$headers" >&2
                exit 1
            fi
        done
    done
    : >"$work/nginx/mirrors.log"
}

# The Metalink aria2c gets: the three servers' addresses by priority, and
# the file's length and SHA-256.
write_metalink() {  # url
    local n
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<metalink xmlns="urn:ietf:params:xml:ns:metalink">'
        echo "  <file name=\"${1##*/}\">"
        echo "    <size>$(stat -c %s "$work/files/$mirrors_file.bin")</size>"
        echo "    <hash type=\"sha-256\">$mirrors_sha256</hash>"
        for n in 1 2 3; do
            echo "    <url priority=\"$n\">$(mirror_url "$n" "$1")</url>"
        done
        echo '  </file>'
        echo '</metalink>'
    } >"$work/mirrors.meta4"
    # The engine is given it at an address beside the file's.
    cp "$work/mirrors.meta4" "$work/files/mirrors.meta4"
}

# What the servers sent for the download just ended, "refused bytes1 bytes2
# bytes3": the requests refused with a 503 and the bytes each server sent.
# Empties the log for the next.
mirrors_served() {
    awk -v addresses="${mirrors_addresses[*]}" '
        BEGIN { n = split(addresses, a, " ") }
        $2 == 503 { refused++ }
        { bytes[$1] += $3 }
        END { printf "%d", refused; for (i = 1; i <= n; i++) printf " %d", bytes[a[i]]; print "" }
    ' "$work/nginx/mirrors.log"
    : >"$work/nginx/mirrors.log"
}

# Each server's share of the bytes a contender got, over the runs: "34/33/33".
mirrors_shares() {  # contender
    awk '{ for (i = 2; i <= 4; i++) { b[i] += $i; all += $i } }
        END { printf "%d/%d/%d", 100 * b[2] / all + 0.5, 100 * b[3] / all + 0.5, 100 * b[4] / all + 0.5 }' \
        "$work/$1.served"
}

# The mirrors table's columns, for its header and its lines alike.
mirrors_columns() {
    printf '  %-6s %-8s %9s %9s %9s %6s %6s %9s %6s %5s %4s %4s %4s %8s %8s\n' "$@"
}

# One line of the mirrors table, from the records of the turns just taken.
mirrors_row() {  # kind path
    mirrors_columns "$1" "$2" \
        "$(median_seconds "$work/engine.rec")" "$(median_seconds "$work/engine-meta4.rec")" \
        "$(median_seconds "$work/aria2c-meta4.rec")" "$(median_ratio engine aria2c-meta4)" \
        "$(median_ratio engine-meta4 aria2c-meta4)" "$(median_seconds "$work/engine-one-server.rec")" \
        "$(median_ratio engine-one-server engine)" "$(engine_most)" \
        "$(median "$work/engine.served" 1)" "$(median "$work/aria2c-meta4.served" 1)" \
        "$(median "$work/engine-one-server.served" 1)" \
        "$(mirrors_shares engine)" "$(mirrors_shares aria2c-meta4)"
}

# measure reads expected_sha256.
# shellcheck disable=SC2034
mirrors_case() {
    echo "One $mirrors_file file on three servers, 127.0.0.1, .2 and .3, that each allow a client"
    echo "$mirrors_connections connections at ${mirrors_limit%m} MB/s (nginx limit_conn and limit_rate; more are refused with"
    echo "a 503); the first names the other two (Link: rel=duplicate) and sends the file's SHA-256."
    echo "engine: given the first; meta4: the engine given a Metalink of the three, at an address"
    echo "beside the file's; aria2c: the same Metalink, -x2 -s6 -k1M; one server: the engine"
    echo "given the third, which names no mirrors. Median of $runs runs. bursty and steady as"
    echo "in the nearby case. Paths: loopback, or a round trip to each server with a window of"
    echo "$mirrors_window. ratio, m-ratio: the engine's time, given the first or the Metalink, over"
    echo "aria2c's; gain: one server's time over the engine's; most: the engine's most"
    echo "connections at once, over the runs; 503: the requests refused, a run; from: each"
    echo "server's share of the bytes, in %."
    mirrors_columns "" "" "" "" "" "" "" one "" "" 503 503 503 from from
    mirrors_columns server path engine meta4 aria2c ratio m-ratio server gain most eng ari one \
        engine aria2c
    local path kind server_port url
    for path in $(mirrors_pick "${mirrors_paths[@]}"); do
        server_port="$mirrors_port"
        if [[ "$path" != loopback ]]; then
            start_mirror_paths "$path"
            server_port="$mirror_path_port"
        fi
        for kind in $(mirrors_pick "${mirrors_servers[@]}"); do
            url="http://127.0.0.1:$server_port/$kind/$mirrors_file.bin"
            check_mirror_headers "$url"
            write_metalink "$url"
            expected_sha256="$mirrors_sha256"
            take_turns "$url" engine engine-meta4 aria2c-meta4 engine-one-server
            expected_sha256=""
            mirrors_row "$kind" "$path"
        done
        stop_mirror_paths
    done
}
