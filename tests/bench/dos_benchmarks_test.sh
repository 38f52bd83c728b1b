#!/usr/bin/env bash
# The DOS program's benchmarks still run to their figures: the budgets in one DOSBox run, and
# the cycles bisection with this build as its own baseline and one step (each output tried
# once at the top of the range). The figures are not judged here, only that each is printed.
set -u
: "${TRELLMOD_SOURCE_DIR:?}" "${TRELLMOD_BINARY_DIR:?}"
BENCH=$TRELLMOD_SOURCE_DIR/bench
BUILD=$TRELLMOD_BINARY_DIR
command -v dosbox >/dev/null || { echo "skip: dosbox is not installed"; exit 77; }
[ -f "$BUILD/TRELLMOD.COM" ] || { echo "skip: TRELLMOD.COM is not built"; exit 77; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$TRELLMOD_SOURCE_DIR/tests/support/bench_checks.sh"

check dos_budget 'conventional memory while running: +[0-9]+ bytes' \
    bash "$BENCH/dos_budget.sh" "$BUILD"
# The same output's second figure (its exit code was judged above).
judge dos_budget 'deepest stack use seen: +[0-9]+ of [0-9]+ bytes \(main\)' 0

check dos_cycles "output to the file +10000 +10000 +1\.00" env BASE_COM="$BUILD/TRELLMOD.COM" \
    RUNS=1 LOW=5000 HIGH=10000 STEP=5000 bash "$BENCH/dos_cycles.sh" "$BUILD"
# The same output's second figure.
judge dos_cycles "output to the screen +10000 +10000 +1\.00" 0

[ "$failures" -eq 0 ] || exit 1
echo "the DOS program's benchmarks ran to their figures"
