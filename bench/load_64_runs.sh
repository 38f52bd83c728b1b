#!/usr/bin/env bash
# Load: many real-clock runs of trellmod at once (64 unless told otherwise), each against its
# own trellmod-modem --pty, after one run alone for comparison. Reports how many runs
# succeeded, the slowest run's wall time against the lone run's, and the processor time
# (user + system) that the runs and their modems used.
#
# A run succeeds when it exits 0 having said "modem setup successful!" and says nothing on
# standard error but that its pty has no modem-control lines (a lock another run held, or a
# lock or temporary file it could not make, would be said there). The script exits 1 when a
# run does not succeed, when two modems were given the same pty, or when a run's lock file or
# a lock's temporary file outlives it; it never fails on speed. Lock files go where the
# program puts them: TRELLMOD_LOCK_DIR when it is set, else the system's lock directory.
#
# Bounded: at most 256 runs at once, each ended after 120 s, each modem given 10 s to make
# its pty. Every process the script starts is ended by its pid on the way out, Ctrl-C too.
#
# Usage: bench/load_64_runs.sh [BUILD_DIR] [RUNS]     (defaults: build, 64)
set -u

max_runs=256
run_limit=120       # seconds for one run
pty_wait_tenths=100 # for every modem to print its pty
success_text="modem setup successful!"
pty_notice="has no modem-control lines"

build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "no build tree at ${1:-build}" >&2; exit 2; }
runs=${2:-64}
if ! [[ "$runs" =~ ^[0-9]+$ ]] || [ "$runs" -lt 1 ] || [ "$runs" -gt "$max_runs" ]; then
    echo "RUNS must be 1 to $max_runs" >&2
    exit 2
fi
for program in trellmod trellmod-modem; do
    [ -x "$build/$program" ] || { echo "$build/$program is not built" >&2; exit 2; }
done
if ! command -v timeout >/dev/null 2>&1; then
    echo "SKIP: timeout is not installed"
    exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-load.XXXXXX")
# The processes started and not yet waited for, by pid; a pid leaves when it is waited for, so
# no signal can reach another process that was given the same pid later.
declare -A LIVE

# Ends every process the script started that is still live, by its pid, and waits for them
# (bounded: what ignores the polite signal is killed).
cleanup() {
    local pid alive
    for pid in "${!LIVE[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for _ in $(seq 50); do
        alive=0
        for pid in "${!LIVE[@]}"; do
            kill -0 "$pid" 2>/dev/null && alive=1
        done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    for pid in "${!LIVE[@]}"; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        unset "LIVE[$pid]"
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'echo "interrupted"; exit 130' INT TERM HUP

# "1m2.345s" as milliseconds.
to_ms() {
    local minutes=${1%%m*} seconds=${1#*m}
    seconds=${seconds%s}
    echo $(((10#$minutes * 60 + 10#${seconds%.*}) * 1000 + 10#${seconds#*.}))
}

# CPU_MS: user + system milliseconds of every child this shell has waited for so far. Called
# in this shell, not in a command substitution, whose subshell starts with no children's times.
read_children_cpu() {
    times >"$WORK/times"
    local user system
    read -r user system < <(sed -n 2p "$WORK/times")
    CPU_MS=$(($(to_ms "$user") + $(to_ms "$system")))
}

seconds_of() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1e6 }'; }

# Modems FIRST..LAST, each printing its pty on its first line; MODEM_PID[n] and PTY[n] set.
declare -a MODEM_PID PTY
start_modems() {
    local n
    for n in $(seq "$1" "$2"); do
        "$build/trellmod-modem" --pty >"$WORK/modem$n.out" 2>"$WORK/modem$n.err" &
        MODEM_PID[n]=$!
        LIVE[$!]=1
    done
    for n in $(seq "$1" "$2"); do
        for _ in $(seq "$pty_wait_tenths"); do
            [ -s "$WORK/modem$n.out" ] && break
            sleep 0.1
        done
        PTY[n]=$(head -n 1 "$WORK/modem$n.out")
        if [ ! -c "${PTY[n]}" ]; then
            echo "modem $n made no pty: $(cat "$WORK/modem$n.err")"
            exit 1
        fi
    done
}

stop_modems() {
    local n
    for n in $(seq "$1" "$2"); do
        kill "${MODEM_PID[n]}" 2>/dev/null
    done
    for n in $(seq "$1" "$2"); do
        wait "${MODEM_PID[n]}" 2>/dev/null
        unset "LIVE[${MODEM_PID[n]}]"
    done
}

# Runs FIRST..LAST started together, each on its modem's pty; waits for all of them and sets
# RC[n] and WALL_US[n] (from its own start to its end).
declare -a RC WALL_US
run_together() {
    local n p pid
    local -A run_of
    local -a start_us pending=()
    for n in $(seq "$1" "$2"); do
        start_us[n]=${EPOCHREALTIME/./}
        timeout -k 5 "$run_limit" "$build/trellmod" --com1="${PTY[n]}" --keys=y 1 \
            </dev/null >"$WORK/run$n.out" 2>"$WORK/run$n.err" &
        run_of[$!]=$n
        pending+=("$!")
        LIVE[$!]=1
    done
    while [ "${#pending[@]}" -gt 0 ]; do
        pid=
        wait -n -p pid "${pending[@]}"
        local rc=$?
        if [ -z "${pid:-}" ]; then
            echo "lost track of the runs (wait gave no pid)"
            exit 1
        fi
        unset "LIVE[$pid]"
        n=${run_of[$pid]}
        WALL_US[n]=$((${EPOCHREALTIME/./} - start_us[n]))
        RC[n]=$rc
        local -a still=()
        for p in "${pending[@]}"; do
            [ "$p" != "$pid" ] && still+=("$p")
        done
        pending=("${still[@]}")
    done
}

# Why run n did not succeed, or nothing.
run_fault() {
    local n=$1
    if [ "${RC[n]}" -ne 0 ]; then
        echo "exit code ${RC[n]}"
    elif ! grep -q -F "$success_text" "$WORK/run$n.out"; then
        echo "no \"$success_text\""
    elif grep -v -q -F "$pty_notice" "$WORK/run$n.err"; then
        echo "said: $(grep -v -F "$pty_notice" "$WORK/run$n.err" | head -n 3)"
    fi
}

lock_dir=${TRELLMOD_LOCK_DIR:-/run/lock}
lock_name_of() {
    local real
    real=$(readlink -f "$1")
    real=${real#/dev/}
    echo "LCK..${real//\//_}"
}

# locks_left FIRST LAST: the lock files of runs FIRST..LAST that are still there. Asked while
# their modems still hold the ptys: once a pty is closed, another program may take its number
# and lock it in the system's lock directory.
locks_left() {
    local n
    for n in $(seq "$1" "$2"); do
        [ -e "$lock_dir/$(lock_name_of "${PTY[n]}")" ] && echo "$lock_dir/$(lock_name_of "${PTY[n]}")"
    done
}

# --- One run alone ------------------------------------------------------------------------
start_modems 0 0
read_children_cpu
cpu_before=$CPU_MS
run_together 0 0
read_children_cpu
alone_cpu_ms=$((CPU_MS - cpu_before))
left_locks=$(locks_left 0 0)
stop_modems 0 0
alone_fault=$(run_fault 0)
if [ -n "$alone_fault" ]; then
    echo "the run alone failed: $alone_fault"
    exit 1
fi

# --- RUNS at once -------------------------------------------------------------------------
start_modems 1 "$runs"
read_children_cpu
cpu_before=$CPU_MS
run_together 1 "$runs"
read_children_cpu
runs_cpu_ms=$((CPU_MS - cpu_before))
left_locks+=" $(locks_left 1 "$runs")"
read_children_cpu
cpu_before=$CPU_MS
stop_modems 1 "$runs"
read_children_cpu
modems_cpu_ms=$((CPU_MS - cpu_before))

failures=0
succeeded=0
slowest_us=0
for n in $(seq 1 "$runs"); do
    fault=$(run_fault "$n")
    if [ -n "$fault" ]; then
        echo "run $n on ${PTY[n]} failed: $fault"
        failures=$((failures + 1))
    else
        succeeded=$((succeeded + 1))
    fi
    [ "${WALL_US[n]}" -gt "$slowest_us" ] && slowest_us=${WALL_US[n]}
done

shared=$(printf '%s\n' "${PTY[@]:1}" | sort | uniq -d)
if [ -n "$shared" ]; then
    echo "ptys given to more than one modem: $shared"
    failures=$((failures + 1))
fi
for lock in $left_locks; do
    echo "a lock file outlived its run: $lock"
    failures=$((failures + 1))
done
# A lock's temporary file holds its maker's pid, as the lock does; one whose maker is gone
# outlived its run. Those of live processes (other programs' at this moment) are theirs.
for temp in "$lock_dir"/LTMP.*; do
    [ -e "$temp" ] || continue
    maker=$(tr -d ' \n' <"$temp" 2>/dev/null)
    if [[ "$maker" =~ ^[0-9]+$ ]] && ! kill -0 "$maker" 2>/dev/null; then
        echo "a lock's temporary file outlived its run: $temp"
        failures=$((failures + 1))
    fi
done

ratio=$(awk -v a="$slowest_us" -v b="${WALL_US[0]}" 'BEGIN { printf "%.2f", a / b }')
printf '%-26s %s\n' \
    "runs at once:" "$runs, each against its own trellmod-modem --pty" \
    "succeeded:" "$succeeded of $runs" \
    "one run alone:" "$(seconds_of "${WALL_US[0]}") s wall, $alone_cpu_ms ms CPU" \
    "slowest run of the $runs:" "$(seconds_of "$slowest_us") s wall ($ratio x the run alone)" \
    "CPU time (user + system):" "$runs_cpu_ms ms for the $runs runs, $modems_cpu_ms ms for their modems" \
    "lock directory:" "$lock_dir"
[ "$failures" -eq 0 ] || { echo "$failures fault(s)"; exit 1; }
exit 0
