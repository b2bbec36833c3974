# Sourced by the benchmark scripts.
#
# On a virtual machine the first touch of a guest page costs a trip to the
# host, so whichever contender happens to get fresh pages runs up to 4x slower
# (seen here: the same program took 0.8 s or 3.0 s for 1 GiB). Touching the
# free memory once through tmpfs first makes the runs comparable.
warm_memory() {  # a scratch folder on tmpfs
    local available_gib
    available_gib=$(awk '/MemAvailable/ { print int($2 / 1048576) }' /proc/meminfo)
    local gib=$((available_gib - 3))
    (( gib > 20 )) && gib=20
    (( gib < 1 )) && return 0
    echo "Touching ${gib} GiB of free memory once, so that first-touch costs stay out of the runs..." >&2
    head -c "${gib}G" /dev/zero >"$1/warm" || true
    rm -f "$1/warm"
}
