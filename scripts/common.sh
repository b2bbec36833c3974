# Shared by scripts/run, scripts/test and scripts/package: install what is
# missing, build, check what installs, pack. Sourced, not run.

veltrane_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
veltrane_build="${VELTRANE_BUILD_DIR:-$veltrane_root/build}"

# Everything the build, the program and its tests need, as Debian packages.
veltrane_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-private-dev libfontconfig-dev libcurl4-openssl-dev libjpeg62-turbo-dev libssl-dev libidn2-dev libexpat1-dev
    libgtest-dev clang-format
    fonts-liberation fonts-dejavu-core
    xvfb xauth x11-utils libxcb1-dev libxcb-damage0-dev dbus-daemon
    weston qt6-wayland
    python3-pyftpdlib openssl
    desktop-file-utils appstream lintian dpkg-dev file
    clang libclang-rt-14-dev
)

# Installs the packages that are not there yet; says nothing when all are.
install_missing_packages() {
    local missing=()
    local package
    for package in "${veltrane_packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Run as root to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures and builds into $veltrane_build; extra arguments go to the
# configure step. CI builds with warnings as errors.
build_veltrane() {
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S "$veltrane_root" -B "$veltrane_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_WERROR="$werror" "$@" >/dev/null
    cmake --build "$veltrane_build" -j "$(nproc)"
}

# Configures with a preset of CMakePresets.json into build-<preset> and builds
# the targets named after it (everything when none are).
build_preset() {
    local preset="$1"
    shift
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    (cd "$veltrane_root" && cmake --preset "$preset" -DVELTRANE_WERROR="$werror" >/dev/null)
    local targets=()
    local target
    for target in "$@"; do
        targets+=(--target "$target")
    done
    cmake --build "$veltrane_root/build-$preset" -j "$(nproc)" "${targets[@]}"
}

# Runs every test of the build in $veltrane_build.
run_tests() {
    cd "$veltrane_build"
    ctest --output-on-failure -j "$(nproc)"
}

# Fails when a C++ file strays from the root .clang-format.
check_formatting() {
    (cd "$veltrane_root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
}

# Lays out what `cmake --install` installs under a scratch folder and checks
# the desktop entry and the AppStream metadata with their validators.
check_installed_files() {
    local root
    root=$(mktemp -d)
    DESTDIR="$root" cmake --install "$veltrane_build" --prefix /usr >/dev/null
    local status=0
    desktop-file-validate "$root"/usr/share/applications/*.desktop || status=1
    # validate-tree also checks that the metadata's desktop entry is installed.
    appstreamcli validate-tree --no-net "$root/usr" || status=1
    # The program loads the download engine from beside it, as in the build folder.
    if ! ls "$root"/usr/libexec/veltrane/libveltrane-engine.so >/dev/null; then
        echo "the download engine is not installed where the program looks for it" >&2
        status=1
    fi
    rm -rf "$root"
    return $status
}

# Makes the Debian package in $veltrane_build and checks it with lintian,
# whose findings go to stderr; prints the package's path.
make_package() {
    local package findings status=0
    (cd "$veltrane_build" && cpack -G DEB >/dev/null)
    package=$(ls -t "$veltrane_build"/veltrane_*.deb | head -n 1)
    findings=$(lintian --fail-on error,warning "$package" 2>&1) || status=$?
    # As root lintian warns that it runs as root: true, and not about the package.
    grep -v 'root privileges' <<<"$findings" >&2 || true
    if [ $status -ne 0 ]; then
        echo "lintian finds errors or warnings in $package" >&2
        return 1
    fi
    echo "$package"
}
