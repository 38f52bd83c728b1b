#!/usr/bin/env bash
# How fast a PC TRELLMOD.COM needs to take a burst at 115200 bps whole: the lowest DOSBox
# setting `cycles=fixed N` (N instructions of the program's own code a millisecond, as DOSBox
# runs DOS and the BIOS natively) at which a 10,026-byte burst from the modem, sent while the
# wait loop drains, comes back whole. Found by bisection, with standard output on a file and
# on the screen, for this build and for a baseline build of an earlier revision, in the same
# run; the ratio this/baseline is the figure (below 1: this build needs a slower PC).
#
# A run is whole when the program ends with exit code 0 and wrote exactly what the Linux
# program writes for the same line (byte for byte to a file; on the screen, as many bytes,
# counted by MEMUSE.COM). A lost byte makes the program miss the modem's final "OK" and start
# another reset cycle, so a run that has not ended after DOS_TIMEOUT seconds is not whole.
#
# Usage: bench/dos_cycles.sh [BUILD_DIR]     (default: build)
# Environment:
#   BASE_COM   a baseline TRELLMOD.COM to measure against, instead of building BASE_REV
#   BASE_REV   the revision whose TRELLMOD.COM is the baseline (built once into BUILD_DIR)
#   RUNS       runs that must all be whole at a setting (default 2)
#   LOW HIGH   the bisection's bounds (default 500 and 10000), STEP its resolution (100)
set -eu
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
TRELLMOD_BINARY_DIR=$build
. "$source_dir/tests/support/dosbox.sh"
command -v dosbox >/dev/null 2>&1 || { echo "dosbox not installed"; exit 77; }
[ -f "$build/TRELLMOD.COM" ] || { echo "TRELLMOD.COM not built in $build"; exit 1; }

# The driver before its per-byte interrupt and echo paths were made short.
BASE_REV=${BASE_REV:-1fc2a73}
RUNS=${RUNS:-2}
LOW=${LOW:-500}
HIGH=${HIGH:-10000}
STEP=${STEP:-100}
export DOS_TIMEOUT=${DOS_TIMEOUT:-12}

work=$(mktemp -d /tmp/trellmod-cycles.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The baseline: built from BASE_REV's sources with its own build files, DOS program only.
base_com() {
    if [ -n "${BASE_COM:-}" ]; then
        echo "$BASE_COM"
        return
    fi
    local tree="$build/bench-dos-base/$BASE_REV"
    if [ ! -f "$tree/build/TRELLMOD.COM" ]; then
        git -C "$source_dir" rev-parse --verify --quiet "$BASE_REV^{commit}" >/dev/null || {
            echo "revision $BASE_REV not found: set BASE_COM to a baseline TRELLMOD.COM" >&2
            exit 1
        }
        rm -rf "$tree" && mkdir -p "$tree/src"
        git -C "$source_dir" archive "$BASE_REV" | tar -x -C "$tree/src"
        cmake -S "$tree/src" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DBUILD_TESTING=OFF >"$tree/build.log" 2>&1 &&
            cmake --build "$tree/build" --target trellmod_dos -j 4 >>"$tree/build.log" 2>&1 ||
            { cat "$tree/build.log" >&2; exit 1; }
    fi
    echo "$tree/build/TRELLMOD.COM"
}

# The modem stays silent after the first two commands and answers the third, once the wait
# loop drains, with 156 lines of 64 bytes and one of 42 (10,026 bytes), then "OK".
pattern='0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n'
cat >"$work/burst.script" <<SCRIPT
after-tx "AT&f\r" wait 0.01 send "\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.7 send "$pattern" *156 send "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd\r\n" send "\r\nOK\r\n"
SCRIPT
"$build/trellmod" --clock=virtual --keys=y --line-format=115200:8N1 \
    --com1="sim:script=$work/burst.script" 1 >"$work/expected" </dev/null
expected_bytes=$(stat -c %s "$work/expected")

# One run of COM at N cycles with output to "file" or "screen"; succeeds when it was whole.
whole_run() {
    local com=$1 output=$2 cycles=$3 redirect=
    [ "$output" = file ] && redirect='> OUT.TXT'
    (
        dos_setup >/dev/null
        cp "$com" "$DOS_C/TRELLMOD.COM"
        start_modem "sim:script=$work/burst.script"
        DOS_CYCLES=$cycles dos_run "nullmodem server:127.0.0.1 port:$MODEM_PORT transparent:1" disabled <<DOS
POKE 3FB=83 3F8=01 3F9=00 3FB=03
KEYS Y
MEMUSE RUN.TXT C:\TRELLMOD.COM 1 $redirect
DOS
        line=$(tr -d '\r' <"$(dos_file RUN.TXT)")
        [[ $line == *" EXIT=00 "* ]] || exit 1
        [ "$((0x$(sed -n 's/.* OUT=\([0-9A-F]*\).*/\1/p' <<<"$line")))" = "$expected_bytes" ] || exit 1
        [ "$output" = screen ] || cmp -s "$(dos_file OUT.TXT)" "$work/expected"
    ) >/dev/null 2>&1
}

whole_at() {
    local run
    for run in $(seq "$RUNS"); do
        whole_run "$1" "$2" "$3" || return 1
    done
}

# The lowest multiple of STEP in (LOW, HIGH] at which every run is whole, by bisection;
# "above HIGH" when even HIGH is not enough.
lowest_cycles() {
    local com=$1 output=$2 low=$LOW high=$HIGH mid
    whole_at "$com" "$output" "$high" || { echo "above $HIGH"; return; }
    while [ $((high - low)) -gt "$STEP" ]; do
        mid=$(((low + high) / 2 / STEP * STEP))
        if whole_at "$com" "$output" "$mid"; then high=$mid; else low=$mid; fi
    done
    echo "$high"
}

base=$(base_com)
for build_name in base this; do
    com=$build/TRELLMOD.COM
    [ "$build_name" = base ] && com=$base
    for output in file screen; do
        lowest_cycles "$com" "$output" >"$work/$build_name.$output" &
    done
done
wait

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }'
}
printf 'Lowest DOSBox cycles=fixed N for a %d-byte burst at 115200 bps, whole in %d of %d runs:\n' \
    10026 "$RUNS" "$RUNS"
base_name="base $BASE_REV"
[ -n "${BASE_COM:-}" ] && base_name="baseline"
printf '%-22s %14s %12s %7s\n' "" "$base_name" "this build" "ratio"
[ -n "${BASE_COM:-}" ] && printf '(baseline: %s)\n' "$BASE_COM"
for output in file screen; do
    b=$(cat "$work/base.$output")
    t=$(cat "$work/this.$output")
    printf '%-22s %14s %12s %7s\n' "output to the $output" "$b" "$t" "$(ratio "$t" "$b")"
done
