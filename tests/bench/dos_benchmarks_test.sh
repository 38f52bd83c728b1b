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
failures=0

# expect NAME FIGURE: the benchmark's output in $WORK/NAME has a line matching FIGURE.
expect() {
    if grep -Eq "$2" "$WORK/$1"; then
        grep -E "$2" "$WORK/$1" | sed "s/^/$1: /"
    else
        echo "FAIL: the benchmark $1 printed no line matching /$2/:"
        sed 's/^/    /' "$WORK/$1"
        failures=$((failures + 1))
    fi
}

bash "$BENCH/dos_budget.sh" "$BUILD" >"$WORK/dos_budget" 2>&1 </dev/null ||
    { echo "FAIL: dos_budget.sh ended with $?"; failures=$((failures + 1)); }
expect dos_budget 'conventional memory while running: +[0-9]+ bytes'
expect dos_budget 'deepest stack use seen: +[0-9]+ of [0-9]+ bytes \(main\)'

BASE_COM=$BUILD/TRELLMOD.COM RUNS=1 LOW=5000 HIGH=10000 STEP=5000 \
    bash "$BENCH/dos_cycles.sh" "$BUILD" >"$WORK/dos_cycles" 2>&1 </dev/null ||
    { echo "FAIL: dos_cycles.sh ended with $?"; failures=$((failures + 1)); }
for output in file screen; do
    expect dos_cycles "output to the $output +10000 +10000 +1\.00"
done

[ "$failures" -eq 0 ] || exit 1
echo "the DOS program's benchmarks ran to their figures"
