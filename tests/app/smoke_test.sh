#!/usr/bin/env bash
# Starts the real program on a virtual X display, with a session bus as a
# desktop has one, and waits until a top-level window titled "Veltrane" exists.
# Its window class must be the one the desktop entry names (StartupWMClass),
# or docks would not group it with the menu entry. It must have started
# without a word on its error output: Qt warns there when it is misused. Then
# ends it.
set -euo pipefail
program=$1
desktop_entry=$2

if [ -z "${VELTRANE_SMOKE_DISPLAY:-}" ]; then
    for command in Xvfb xwininfo dbus-run-session; do
        if ! command -v "$command" >/dev/null; then
            echo "$command is needed (packages xvfb, x11-utils, dbus-daemon)" >&2
            exit 1
        fi
    done
    # The server picks a free display itself and names it only once it takes
    # connections: choosing a number beforehand, as xvfb-run -a does, races
    # with a server still ending on it, and a busy machine meets that race.
    outer=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$outer/display" 2>"$outer/log" &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$outer"' EXIT
    deadline=$((SECONDS + 30))
    until [ -s "$outer/display" ]; do
        if ! kill -0 $xvfb 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "Xvfb did not start:" >&2
            cat "$outer/log" >&2
            exit 1
        fi
        sleep 0.1
    done
    status=0
    DISPLAY=":$(cat "$outer/display")" VELTRANE_SMOKE_DISPLAY=1 \
        dbus-run-session -- "$0" "$@" || status=$?
    exit $status
fi

# From here on, inside the virtual display.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
if [ -z "$wm_class" ]; then
    echo "$desktop_entry names no StartupWMClass" >&2
    exit 1
fi
unset QT_QPA_PLATFORM
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$program" 2>"$work/errors" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT

deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 $pid 2>/dev/null; then
        status=0
        wait $pid || status=$?
        echo "veltrane exited (status $status) before showing its window; its error output:" >&2
        cat "$work/errors" >&2
        exit 1
    fi
    # A line such as: 0x200006 "Veltrane": ("veltrane" "Veltrane")  662x225+309+399
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Veltrane": ("' || true)
    if [ -n "$window" ]; then
        echo "window \"Veltrane\" is shown"
        class=$(sed -n 's/.*"Veltrane": ("[^"]*" "\([^"]*\)").*/\1/p' <<<"$window" | head -n 1)
        if [ "$class" != "$wm_class" ]; then
            echo "its window class is \"$class\"; the desktop entry says \"$wm_class\"" >&2
            exit 1
        fi
        echo "its window class is \"$class\", as the desktop entry says"
        if [ -s "$work/errors" ]; then
            echo "it wrote to its error output while starting:" >&2
            cat "$work/errors" >&2
            exit 1
        fi
        echo "it wrote nothing to its error output"
        exit 0
    fi
    sleep 0.1
done
echo "no window titled Veltrane within 30 s" >&2
exit 1
