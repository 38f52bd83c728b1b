#!/bin/bash
# The screen's cost: a 100 kB flood at 115200 bps from a scripted line, on the virtual clock,
# once with no terminal (what the program writes goes to a file) and once on an 80x25
# pseudo-terminal, where every byte is drawn on the emulated screen and from there on the
# terminal. Prints the wall time of each (min/median/max of RUNS runs) and the ratio of the
# medians, the terminal's cost against the run without one; the goal is at most 2. It never
# fails on speed, only when a run does not succeed.
#   bench/screen_flood.sh [BUILD_DIR] [RUNS]
set -u
BUILD=${1:-build}
RUNS=${2:-7}
TRELLMOD=$BUILD/trellmod
PTY_RUN="$(dirname "$0")/pty_run.py"
[ -x "$TRELLMOD" ] || { echo "no $TRELLMOD: build first"; exit 2; }
command -v python3 >/dev/null || { echo "skip: python3 is not installed"; exit 77; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-screen-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# 1600 lines of 64 bytes, sent as the modem's answer to the second command, then its OK.
pattern='0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n'
cat >"$WORK/flood.script" <<SCRIPT
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\n" send "$pattern" *1600 send "\r\nOK\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\nOK\r\n"
SCRIPT
run=("$TRELLMOD" --clock=virtual --yes --line-format=115200 --com1="sim:script=$WORK/flood.script"
     --com2=none 1)

# measure TERMINAL...: RUNS runs with pty_run.py's terminal arguments ("none", or ROWS
# COLUMNS); prints each run's wall time, one a line.
measure() {
    local i figures wall code
    for ((i = 0; i < RUNS; i++)); do
        figures=$(python3 "$PTY_RUN" "$@" "$WORK/out" "${run[@]}") || exit 1
        read -r wall _ _ _ code <<<"$figures"
        [ "$code" -eq 0 ] || { echo "FAIL: the flood run ended with $code" >&2; exit 1; }
        echo "$wall"
    done
}

# summary NAME < walls: "NAME min/median/max ms"; the median is left in $WORK/NAME.median.
summary() {
    sort -n | awk -v name="$1" -v out="$WORK/$1.median" '{ w[NR] = $1 } END {
        m = w[int((NR + 1) / 2)]
        printf "%s %.1f/%.1f/%.1f ms", name, w[1] * 1000, m * 1000, w[NR] * 1000
        print m > out }'
}

without=$(measure none | summary without)
with=$(measure 25 80 | summary with)
ratio=$(awk -v a="$(cat "$WORK/with.median")" -v b="$(cat "$WORK/without.median")" \
    'BEGIN { printf "%.2f", a / b }')
echo "100 kB flood at 115200 bps, virtual clock, min/median/max of $RUNS runs:"
echo "  no terminal:    ${without#without }"
echo "  80x25 terminal: ${with#with }"
echo "  terminal / no terminal: $ratio (goal: at most 2)"
