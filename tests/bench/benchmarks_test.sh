#!/usr/bin/env bash
# Every benchmark of the Linux programs still runs to its figure: each is run once, briefly
# (few runs, few lines), and must end with 0 and print the line that carries its figure as a
# number. The figures themselves are not judged here; this catches a benchmark that a change
# elsewhere (an exit code, an option, an output) has left measuring nothing.
set -u
: "${TRELLMOD_SOURCE_DIR:?}" "${TRELLMOD_BINARY_DIR:?}"
BENCH=$TRELLMOD_SOURCE_DIR/bench
BUILD=$TRELLMOD_BINARY_DIR
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$TRELLMOD_SOURCE_DIR/tests/support/bench_checks.sh"
number='[0-9]+\.[0-9]+'

for tool in python3 valgrind /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
for program in bench/startup_bench bench/setup_replay_bench bench/timeline_draw_bench trellmod; do
    [ -x "$BUILD/$program" ] || { echo "skip: $BUILD/$program is not built"; exit 77; }
done

# The flood's memory waits for whole runs on the real clock (about 21 s each, four of them),
# so it runs beside the others.
bash "$BENCH/flood_memory.sh" "$BUILD" 1 >"$WORK/flood_memory" 2>&1 </dev/null &
flood_pid=$!

check startup "trellmod's bank is $number times as fast" "$BUILD/bench/startup_bench" "$BUILD" 5 1
check setup_replay "speedup=$number" "$BUILD/bench/setup_replay_bench" --benchmark_min_time=0.01
check timeline_draw "$number""x reading the trace alone" "$BUILD/bench/timeline_draw_bench" 1
check screen_flood "terminal / no terminal: $number" bash "$BENCH/screen_flood.sh" "$BUILD" 1
check bank_rows "sent to an 80x25 terminal: $number" bash "$BENCH/bank_rows.sh" "$BUILD" 1 8
check bank_16_lines "2 lines at once $number s wall" bash "$BENCH/bank_16_lines.sh" "$BUILD" 2
check trace_flood "traced / untraced: time $number, memory $number" bash "$BENCH/trace_flood.sh" "$BUILD" 1
grep -q 'lacks' "$WORK/trace_flood" && { echo "FAIL: $(grep lacks "$WORK/trace_flood")"; failures=$((failures + 1)); }
check model_cost "instructions a received byte: $number times the goal" bash "$BENCH/model_cost.sh" "$BUILD"

wait "$flood_pid"
judge flood_memory "tcp: flooded peak / quiet peak: $number" $?
grep -Eq "rfc2217: flooded peak / quiet peak: $number" "$WORK/flood_memory" ||
    { echo "FAIL: the flood's memory has no rfc2217: figure"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "every benchmark ran to its figure"
