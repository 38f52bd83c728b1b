#!/bin/bash
# The bank's status rows: a bank of 256 simulated modems on the real clock, once on an 80x25
# pseudo-terminal (one status row per line, kept up to date) and once with no terminal (a line
# of text as each run ends). Prints, as min/median/max of RUNS runs, what the terminal was sent
# and the bank process's own processor time (its runs' not counted), each against its goal
# (under 1 MB and under 0.3 s), and the terminal's processor time against the bank without
# one. It never fails on speed, only when a line does not succeed.
#   bench/bank_rows.sh [BUILD_DIR] [RUNS] [LINES]
set -u
BUILD=${1:-build}
RUNS=${2:-3}
LINES=${3:-256}
TRELLMOD=$BUILD/trellmod
PTY_RUN="$(dirname "$0")/pty_run.py"
[ -x "$TRELLMOD" ] || { echo "no $TRELLMOD: build first"; exit 2; }
command -v python3 >/dev/null || { echo "skip: python3 is not installed"; exit 77; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-rows-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TRELLMOD_LOCK_DIR=$WORK

bank=("$TRELLMOD" --yes --exit-status=outcome)
for ((i = 0; i < LINES; i++)); do bank+=(sim); done

# measure NAME TERMINAL...: RUNS runs with pty_run.py's terminal arguments ("none", or ROWS
# COLUMNS); leaves "bytes self_cpu" a line in $WORK/NAME.
measure() {
    local name=$1 i wall own tree bytes code
    shift
    for ((i = 0; i < RUNS; i++)); do
        read -r wall own tree bytes code < <(python3 "$PTY_RUN" "$@" "$WORK/out" "${bank[@]}")
        [ "${code:-1}" -eq 0 ] || { echo "FAIL: the bank ended with ${code:-no code}" >&2; exit 1; }
        echo "$bytes $own" >>"$WORK/$name"
    done
}

# spread NAME COLUMN SCALE: "min/median/max" of a column of $WORK/NAME, times SCALE.
spread() {
    cut -d' ' -f"$2" "$WORK/$1" | sort -g | awk -v s="$3" '{ v[NR] = $1 * s } END {
        printf "%.2f/%.2f/%.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
median() { cut -d' ' -f"$2" "$WORK/$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure terminal 25 80
measure none none
echo "$LINES simulated lines in one bank, real clock, min/median/max of $RUNS runs:"
echo "  sent to an 80x25 terminal: $(spread terminal 1 0.001) kB" \
    "($(awk -v b="$(median terminal 1)" 'BEGIN { printf "%.3f", b / 1e6 }') of the 1 MB goal)"
echo "  the bank's own processor time on the terminal: $(spread terminal 2 1) s" \
    "($(awk -v c="$(median terminal 2)" 'BEGIN { printf "%.2f", c / 0.3 }') of the 0.3 s goal)"
echo "  the same without a terminal: $(spread none 2 1) s; terminal / none:" \
    "$(awk -v a="$(median terminal 2)" -v b="$(median none 2)" 'BEGIN {
        if (b > 0) printf "%.2f", a / b; else print "-" }')"
