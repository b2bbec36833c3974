# Sourced by the start-up scripts: the two programs they compare, built in
# Release, a scratch folder, and a virtual X display (Xvfb, no window manager)
# with a session bus of their own, as a desktop has one.
#
#   prepare_contenders REPO BUILD PARENT [PACKAGE...]
#       installs what is missing and the packages named, builds into BUILD,
#       fills `program` (veltrane, minimal) and makes `work` under PARENT;
#       all is ended and removed when the script exits
#   start_private_display
#       exports DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR

declare -A program=()
work=""
private_display_pids=()

prepare_contenders() {
    local repo=$1 build=$2 parent=$3
    shift 3
    source "$repo/scripts/common.sh"
    veltrane_build="$build"
    install_missing_packages "$@"
    build_veltrane -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=ON >/dev/null
    program=(
        [veltrane]="$build/src/app/veltrane"
        [minimal]="$build/bench/startup/minimal_dialog"
    )
    work="$(mktemp -d "$parent/veltrane-startup.XXXXXX")"
    trap stop_contenders EXIT
    trap 'exit 130' INT TERM
}

stop_contenders() {
    local pid
    for pid in "${private_display_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}

start_private_display() {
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
