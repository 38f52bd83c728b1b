# Shared parts of the benchmarks' tests (tests/bench): each benchmark's output is kept in
# $WORK/NAME and judged by whether it ended well and printed its figure. Source it after
# setting WORK.
#
#   check NAME FIGURE COMMAND...  runs COMMAND (no input), its output to $WORK/NAME; judges it
#   judge NAME FIGURE CODE        the benchmark NAME ended with CODE, which must be 0, and
#                                 printed a line matching the extended regular expression
#                                 FIGURE and no "nan"; prints the line, or counts a failure
#   failures                      the failures counted so far
failures=0

judge() {
    local name=$1 figure=$2 code=$3
    if [ "$code" -ne 0 ] || ! grep -Eq "$figure" "$WORK/$name" || grep -qiw 'nan' "$WORK/$name"; then
        echo "FAIL: the benchmark $name (exit code $code) printed no figure matching /$figure/:"
        sed 's/^/    /' "$WORK/$name"
        failures=$((failures + 1))
    else
        grep -E "$figure" "$WORK/$name" | sed "s/^/$name: /"
    fi
}

check() {
    local name=$1 figure=$2 code
    shift 2
    "$@" >"$WORK/$name" 2>&1 </dev/null
    code=$?
    judge "$name" "$figure" "$code"
}
