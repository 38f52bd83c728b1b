# Shared parts of the shell tests that run trellmod against peers outside the program
# (socat pty pairs, trellmod-modem, ser2net, iaxmodem). Sourced by tests/peers/*_test.sh.
#
# Every process a test starts is recorded and ended by its pid at exit; every wait is bounded.

set -u

BIN=${TRELLMOD_BINARY_DIR:?TRELLMOD_BINARY_DIR must name the build tree}
# trellmod with COM2 named, so that no run reaches for the machine's own second serial port.
TRELLMOD=("$BIN/trellmod" --com2=none)
MODEM=$BIN/trellmod-modem
WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-lines.XXXXXX")
# Lock files go to a private directory, so tests never touch the system's.
export TRELLMOD_LOCK_DIR=$WORK/locks
mkdir -p "$TRELLMOD_LOCK_DIR"

STARTED_PIDS=()
FAILURES=0

cleanup() {
    local pid
    for pid in "${STARTED_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${STARTED_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

# needs TOOL...: skips the whole test (exit 77) when a tool is not installed.
needs() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
}

fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}

pass() { echo "ok: $*"; }

# check DESCRIPTION COMMAND...: runs the command, counts a failure when it fails.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# wait_for_path PATH: waits up to 5 s for a file or link to appear.
wait_for_path() {
    local i
    for i in $(seq 50); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# wait_for_line FILE: waits up to 5 s for FILE to hold a complete first line.
wait_for_line() {
    local i
    for i in $(seq 50); do
        [ -s "$1" ] && [ "$(wc -l <"$1")" -ge 1 ] && return 0
        sleep 0.1
    done
    return 1
}

# start_pair NAME: a socat pty pair with links $WORK/NAME.a and $WORK/NAME.b; sets PAIR_PID.
start_pair() {
    socat pty,raw,echo=0,link="$WORK/$1.a" pty,raw,echo=0,link="$WORK/$1.b" \
        >"$WORK/$1.socat.log" 2>&1 &
    PAIR_PID=$!
    STARTED_PIDS+=("$PAIR_PID")
    wait_for_path "$WORK/$1.a" && wait_for_path "$WORK/$1.b"
}

# start_modem NAME ARGS...: trellmod-modem in the background, its first stdout line (the pty
# or the address it serves) in MODEM_LINE; sets MODEM_PID.
start_modem() {
    local name=$1
    shift
    "$MODEM" "$@" >"$WORK/$name.modem.out" 2>"$WORK/$name.modem.err" &
    MODEM_PID=$!
    STARTED_PIDS+=("$MODEM_PID")
    MODEM_LINE=
    if wait_for_line "$WORK/$name.modem.out"; then
        MODEM_LINE=$(head -n 1 "$WORK/$name.modem.out")
    fi
}

# hold_line DEVICE: another program holding DEVICE as picocom or another trellmod would (the
# device's flock), until the test ends; sets HOLDER_PID. Returns once the lock is taken, or
# fails after 10 s, so that no run is made before the line is held on a slow machine.
hold_line() {
    local ready="$WORK/held.$RANDOM.ready" i
    python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(60)' "$1" "$ready" </dev/null >/dev/null 2>&1 &
    HOLDER_PID=$!
    STARTED_PIDS+=("$HOLDER_PID")
    for i in $(seq 200); do
        [ -e "$ready" ] && return 0
        sleep 0.05
    done
    return 1
}

# stop PID: ends a process this test started and waits for it.
stop() {
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

# run_trellmod NAME ARGS...: runs trellmod with no terminal, stdout in $WORK/NAME.out,
# stderr in $WORK/NAME.err, its exit code in RC. A run is killed after 90 s.
run_trellmod() {
    local name=$1
    shift
    timeout -k 5 90 "${TRELLMOD[@]}" "$@" </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err"
    RC=$?
}

# count PATTERN FILE: how many lines of FILE hold the fixed text PATTERN.
count() { grep -c -F -- "$1" "$2"; }

# no_lock_files: the lock directory is empty.
no_lock_files() { [ -z "$(ls -A "$TRELLMOD_LOCK_DIR")" ]; }

# The lock file's name for a device, as the program makes it: the real device below /dev,
# with "/" as "_".
lock_name_of() {
    local real
    real=$(readlink -f "$1")
    real=${real#/dev/}
    echo "LCK..${real//\//_}"
}
