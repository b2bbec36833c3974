#!/usr/bin/env bash
# Starts the real program on a virtual X display and waits until a top-level
# window titled "Veltrane" exists, then ends it.
set -euo pipefail
program=$1

if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
    echo "xvfb-run and xwininfo are needed (packages xvfb, x11-utils)" >&2
    exit 1
fi

# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    unset QT_QPA_PLATFORM
    "$1" & pid=$!
    trap "kill $pid 2>/dev/null" EXIT
    deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        if ! kill -0 $pid 2>/dev/null; then
            echo "veltrane exited before showing its window" >&2
            exit 1
        fi
        if xwininfo -root -tree 2>/dev/null | grep -q "\"Veltrane\": "; then
            echo "window \"Veltrane\" is shown"
            exit 0
        fi
        sleep 0.1
    done
    echo "no window titled Veltrane within 30 s" >&2
    exit 1
' smoke "$program"
