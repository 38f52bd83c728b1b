#!/bin/bash
# The software PC's cost per received byte: the instructions of a 100 kB flood at 115200 bps
# on the virtual clock, less those of the same run without the flood (the baseline, measured
# in the same call), divided by the bytes. Counted by `perf stat -e instructions:u` where the
# processor's counters can be read, else by valgrind's instruction count (--tool=cachegrind;
# far slower, the same figure to within a few percent). Prints the figure and its ratio to the
# goal of 1,500 instructions a byte. It never fails on the figure.
#
#   bench/model_cost.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
GOAL=1500
BYTES=102400
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-model-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

printf 'initial dcd 1\nat 0.5 send "%s\\r\\n" *1600\n' \
    0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ >"$WORK/flood.script"
printf 'initial dcd 1\n' >"$WORK/quiet.script"
run() {
    "$@" "$BUILD/trellmod" --clock=virtual --line-format=115200 --com1="sim:script=$WORK/$script" \
        --com2=none --yes 1 >/dev/null
}

# instructions SCRIPT: the run's user-space instruction count.
instructions() {
    script=$1
    if [ "$COUNTER" = perf ]; then
        run perf stat -x, -e instructions:u -o "$WORK/count" 2>/dev/null
        awk -F, '/instructions/ { print $1 }' "$WORK/count"
    else
        run valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
            2>"$WORK/count"
        awk '/I *refs:/ { gsub(",", "", $NF); print $NF }' "$WORK/count"
    fi
}

COUNTER=none
if command -v perf >/dev/null && perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'; then
    COUNTER=perf
elif command -v valgrind >/dev/null; then
    COUNTER=valgrind
else
    echo "neither perf (with readable counters) nor valgrind is installed"
    exit 77
fi

flood=$(instructions flood.script)
quiet=$(instructions quiet.script)
awk -v flood="$flood" -v quiet="$quiet" -v bytes="$BYTES" -v goal="$GOAL" -v counter="$COUNTER" '
    BEGIN {
        per_byte = (flood - quiet) / bytes
        printf "counted by %s: flood %d, without the flood %d instructions\n", counter, flood, quiet
        printf "%.0f instructions a received byte: %.2f times the goal of %d\n",
            per_byte, per_byte / goal, goal
    }'
