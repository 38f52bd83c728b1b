#!/bin/bash
# A bank of 16 simulated modems at once against one line alone: wall time and processor time
# (user + system, the runs' processes included), on the real clock (each line's own pauses,
# about 2.4 s) and on the virtual clock (pure computation). Prints the figures; it never
# fails on speed, only when a run does not succeed.
#   bench/bank_16_lines.sh [BUILD_DIR] [LINES]
set -u
BUILD=${1:-build}
LINES=${2:-16}
TRELLMOD=$BUILD/trellmod
[ -x "$TRELLMOD" ] || { echo "no $TRELLMOD: build first"; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-bank-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TRELLMOD_LOCK_DIR=$WORK
TIMEFORMAT='%R %U %S'

# measure NAME COMMAND...: runs the command with no terminal; prints "wall cpu" in seconds.
measure() {
    local name=$1 figures rc
    shift
    figures=$({ time "$@" </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err"; } 2>&1)
    rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAIL: $name ended with $rc" >&2
        cat "$WORK/$name.err" >&2
        exit 1
    fi
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$figures"
}

bank=()
for ((i = 0; i < LINES; i++)); do bank+=(sim); done

for clock in real virtual; do
    read -r one_wall one_cpu < <(measure "one-$clock" "$TRELLMOD" --clock=$clock --yes \
        --exit-status=outcome --com1=sim --com2=none 1)
    read -r bank_wall bank_cpu < <(measure "bank-$clock" "$TRELLMOD" --clock=$clock --yes \
        --exit-status=outcome "${bank[@]}")
    succeeded=$(grep -c -E '^sim( \([0-9]+\))? +success ' "$WORK/bank-$clock.out")
    [ "$succeeded" -eq "$LINES" ] || { echo "FAIL: $succeeded of $LINES lines succeeded"; exit 1; }
    awk -v clock=$clock -v n="$LINES" -v ow="$one_wall" -v oc="$one_cpu" -v bw="$bank_wall" \
        -v bc="$bank_cpu" 'BEGIN {
        printf "%s clock: one line %.3f s wall, %.0f ms CPU; %d lines at once %.3f s wall " \
               "(%.2f times the one line), %.0f ms CPU (%.1f ms a line)\n",
               clock, ow, oc * 1000, n, bw, bw / ow, bc * 1000, bc * 1000 / n }'
done
