# Sourced by the start-up scripts: a virtual X display (Xvfb, no window
# manager) and a session bus of their own, as a desktop has one.
#
#   start_private_display WORK   exports DISPLAY, DBUS_SESSION_BUS_ADDRESS and
#                                XDG_RUNTIME_DIR; WORK is a scratch folder
#   stop_private_display         ends the display and the bus

private_display_pids=()

start_private_display() {
    local work=$1
    # Xvfb writes the number of the display it took to the descriptor.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    private_display_pids+=($!)
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$work/display")"
    local address pid
    { read -r address; read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS="$address"
    private_display_pids+=("$pid")
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

stop_private_display() {
    local pid
    for pid in "${private_display_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    private_display_pids=()
}
