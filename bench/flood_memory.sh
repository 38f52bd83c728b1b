#!/bin/bash
# Memory against a flooding far end: trellmod on the real clock with a tcp: and an rfc2217:
# line whose far end (tests/support/flood_peer.py) sends as fast as the connection takes. A
# run against a flood gets no modem answer and ends after its reset cycles (about 21 s), so
# runs follow one another until SECONDS (default 60) of flood have passed; the baseline is one
# run against a far end that sends nothing. Prints each run's peak resident memory (GNU time)
# and the flooded runs' highest peak as a ratio against the baseline's: a bounded receive path
# keeps it near 1. It never fails on the figures.
#
#   bench/flood_memory.sh [BUILD_DIR] [SECONDS]
set -u
BUILD=${1:-build}
FLOOD_SECONDS=${2:-60}
PEER="$(dirname "$0")/../tests/support/flood_peer.py"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-flood-bench.XXXXXX")
PEER_PID=
trap '[ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null; wait; rm -rf "$WORK"' EXIT
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed"; exit 77; }

# start_peer MODE SECONDS [--idle]: the far end's port in PORT.
start_peer() {
    rm -f "$WORK/peer"
    python3 "$PEER" "$@" >"$WORK/peer" 2>/dev/null &
    PEER_PID=$!
    for _ in $(seq 50); do [ -s "$WORK/peer" ] && break; sleep 0.1; done
    PORT=$(head -n 1 "$WORK/peer")
}

# run MODE: one run against the far end; prints its peak resident memory in kB.
run() {
    /usr/bin/time -f %M -o "$WORK/peak" "$BUILD/trellmod" --com2=none --yes \
        --com1="$1:127.0.0.1:$PORT" 1 >/dev/null 2>&1
    tail -n 1 "$WORK/peak"
}

for mode in tcp rfc2217; do
    start_peer "$mode" 600 --idle
    quiet=$(run "$mode")
    kill "$PEER_PID"; wait "$PEER_PID" 2>/dev/null
    start_peer "$mode" "$FLOOD_SECONDS"
    peaks=()
    start=$SECONDS
    while [ $((SECONDS - start)) -lt "$FLOOD_SECONDS" ]; do
        peaks+=("$(run "$mode")")
    done
    kill "$PEER_PID" 2>/dev/null; wait "$PEER_PID" 2>/dev/null
    highest=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
    echo "$mode: no flood: peak $quiet kB"
    echo "$mode: $((SECONDS - start)) s of flood in ${#peaks[@]} runs: peaks ${peaks[*]} kB"
    awk -v h="$highest" -v q="$quiet" -v m="$mode" \
        'BEGIN { printf "%s: flooded peak / quiet peak: %.2f\n", m, h / q }'
done
