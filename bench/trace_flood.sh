#!/bin/bash
# The trace's cost: a 100 kB flood at 115200 bps on the virtual clock, run RUNS times without
# and with --trace, taking turns. Prints the wall time (min/median/max) and the peak memory of
# each, and the traced run's median time and memory as ratios against the untraced one's.
# The flood ends the run without an answer; --exit-status=dos keeps its code 0, so that any
# other failure ends the measurement. Goal: within 1.5 times the time, and under 10 MB. It
# never fails on speed.
#
#   bench/trace_flood.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-9}
HERE=$(dirname "$0")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-trace-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# 64-byte lines, 1,600 of them: 102,400 bytes, half a second after power-on.
printf 'initial dcd 1\nat 0.5 send "%s\\r\\n" *1600\n' \
    0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ >"$WORK/flood.script"
RUN=("$BUILD/trellmod" --clock=virtual --line-format=115200 --com1="sim:script=$WORK/flood.script"
    --com2=none --yes --exit-status=dos)

python3 "$HERE/flood_measure.py" "$RUNS" \
    untraced -- "${RUN[@]}" 1 :: traced -- "${RUN[@]}" --trace="$WORK/flood.trace" 1 |
    tee "$WORK/figures"
[ "$(grep -c ' rx ' "$WORK/flood.trace")" -eq 102400 ] || echo "the trace lacks received bytes"
awk '{ median[$1] = $5; rss[$1] = $9 }
    END {
        printf "traced / untraced: time %.2f, memory %.2f (traced peak %.1f MB)\n",
            median["traced"] / median["untraced"], rss["traced"] / rss["untraced"],
            rss["traced"] / 1024
    }' "$WORK/figures"
