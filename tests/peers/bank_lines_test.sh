#!/bin/bash
# A bank of modems on real lines: trellmod-modem --pty lines with mixed profiles, one line
# whose modem goes away mid-run, one held by another program. Checks each line's outcome,
# transcript and result object, the summary and the exit status, that each modem got only its
# own run's bytes, the refusal before the banner, --keep-going, and that a signal ends every
# run through its break path and leaves no lock behind.

. "$(dirname "$0")/../support/real_lines.sh"
needs python3 timeout
# The bank's private folders go here, so the test sees that none is left.
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR"
# The bank's lines are its words alone (run_trellmod's --com2=none is a single run's).
TRELLMOD=("$BIN/trellmod")

# modem NAME PROFILE: a trellmod-modem --pty with its trace; its pty in PTY_NAME.
modem() {
    start_modem "$1" --pty --modem="$2" --trace="$WORK/$1.modem.trace"
    eval "PTY_$1=\$MODEM_LINE"
    eval "PID_$1=\$MODEM_PID"
}

# The command lines a modem's trace shows it received (the PC's tx), one per line.
received_commands() {
    python3 -c 'import sys
line = b""
for event in open(sys.argv[1]).read().split("\n"):
    f = event.split()
    if len(f) >= 4 and f[2] == "tx":  # what the PC sent
        byte = bytes.fromhex(f[3])
        if byte == b"\r":
            print(line.decode())
            line = b""
        else:
            line += byte' "$1"
}

# field FILE NAME TEXT: the result object of line NAME in FILE holds TEXT.
field() {
    python3 - "$@" <<'PY'
import json, sys
bank = json.load(open(sys.argv[1]))
line = next(l for l in bank["lines"] if l["name"] == sys.argv[2])
key, _, value = sys.argv[3].partition("=")
got = line[key]
sys.exit(0 if (str(got) == value or (isinstance(got, list) and any(value in str(x) for x in got))) else 1)
PY
}
summary() {
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["summary"][sys.argv[2]])' "$1" "$2"
}

# --- Mixed profiles, one modem that goes away mid-run -------------------------------------
modem ok sim
modem silent sim:silent
modem reject sim:reject
modem gone sim:silent
modem single sim
for p in "$PTY_ok" "$PTY_silent" "$PTY_reject" "$PTY_gone" "$PTY_single"; do
    [ -n "$p" ] || fail "a modem gave no pty"
done
timeout -k 5 90 "$BIN/trellmod" --yes --exit-status=outcome --log-dir="$WORK/logs" \
    --result="$WORK/bank.json" "$PTY_ok" "$PTY_silent" "$PTY_reject" "$PTY_gone" \
    </dev/null >"$WORK/bank.out" 2>"$WORK/bank.err" &
bank=$!
STARTED_PIDS+=("$bank")
sleep 4  # the run is in its second reset cycle by now
stop "$PID_gone"
wait "$bank"
RC=$?
check "the exit status is the worst line's, as the summary says" \
    [ "$RC" -eq "$(summary "$WORK/bank.json" exit_code)" ]
check "the worst outcome is the rejecting modem's or the lost line's" \
    eval '[ "$RC" -eq 11 ] || [ "$RC" -eq 12 ]'
check "the banner is shown once" [ "$(count "TRELLMOD V1.0" "$WORK/bank.out")" -eq 1 ]
check "one ending line for each line" \
    eval '[ "$(grep -c -E "^/dev/.*: [a-z-]+ after [0-9]+ cycles? in" "$WORK/bank.out")" -eq 4 ]'
check "the summary has its header" grep -q -E "^line +outcome +cycles +last response +duration +notices" "$WORK/bank.out"
check "the good modem succeeds" field "$WORK/bank.json" "$PTY_ok" outcome=success
check "the silent modem is not responding" field "$WORK/bank.json" "$PTY_silent" outcome=not-responding
check "the rejecting modem is a modem error" field "$WORK/bank.json" "$PTY_reject" outcome=modem-error
check "the rejecting modem's notice names the command" \
    field "$WORK/bank.json" "$PTY_reject" "notices=ERROR to AT&H3&R2&S1&B1&K0&W"
check "the lost line does not succeed" eval '! field "$WORK/bank.json" "$PTY_gone" outcome=success'
check "the lost line's notice says it went away" field "$WORK/bank.json" "$PTY_gone" "notices=went away"
check "the silent modem ran four cycles" field "$WORK/bank.json" "$PTY_silent" cycles=4
ok_log="$WORK/logs/$(echo "${PTY_ok#/}" | tr '/' '_').log"
silent_log="$WORK/logs/$(echo "${PTY_silent#/}" | tr '/' '_').log"
check "the good modem's transcript ends in success" grep -q -F "modem setup successful!" "$ok_log"
check "the silent modem's transcript ends in the failure" grep -q -F "modem is not responding!" "$silent_log"
check "the silent modem's transcript holds no answer from another line" \
    eval '! grep -q -x -F $'"'"'OK\r'"'"' "$silent_log"'
check "a line's notices reach its result" \
    field "$WORK/bank.json" "$PTY_ok" "notices=has no modem-control lines"
run_trellmod single --yes --result="$WORK/single.json" --com1="$PTY_single" 1
check "a single run's result keeps what its line said before it was closed" \
    grep -q -F "has no modem-control lines" "$WORK/single.json"
check "the good modem's transcript is the single run's, byte for byte" cmp -s "$ok_log" "$WORK/single.out"
check "the good modem received the three commands once" \
    [ "$(received_commands "$WORK/ok.modem.trace" | tr '\n' ' ')" = "AT&f ATS7=60E0M0X7 AT&H3&R2&S1&B1&K0&W " ]
check "the rejecting modem received its own four cycles only" \
    [ "$(received_commands "$WORK/reject.modem.trace" | wc -l)" -eq 12 ]
check "no lock file is left" no_lock_files
check "no private file is left" [ -z "$(ls -A "$TMPDIR")" ]
stop "$PID_ok"; stop "$PID_silent"; stop "$PID_reject"; stop "$PID_single"

# --- A line held by another program refuses the bank before the banner --------------------
modem free sim
modem held sim
check "another program holds the line" hold_line "$PTY_held"
holder=$HOLDER_PID
run_trellmod refused --yes --result="$WORK/refused.json" "$PTY_free" "$PTY_held"
check "a held line refuses the bank with exit code 1" [ "$RC" -eq 1 ]
check "the refusal names the held line and its holder" grep -q -F "$PTY_held is busy: process $holder" "$WORK/refused.err"
check "no banner before the refusal" eval '! grep -q -F "TRELLMOD V1.0" "$WORK/refused.out"'
check "the free line's modem received nothing" eval '! grep -q " tx " "$WORK/free.modem.trace"'
check "the held line is a line error in the result" field "$WORK/refused.json" "$PTY_held" outcome=line-error
check "no lock file is left after the refusal" no_lock_files

# A lock file of a live process refuses the line the same way.
touch "$WORK/refused.out"
printf '%10d\n' "$holder" >"$TRELLMOD_LOCK_DIR/$(lock_name_of "$PTY_free")"
run_trellmod lockfile --yes "$PTY_free" "$PTY_held"
check "a lock file of another process refuses its line too" grep -q -F "$PTY_free" "$WORK/lockfile.err"
rm -f "$TRELLMOD_LOCK_DIR/$(lock_name_of "$PTY_free")"

run_trellmod keep --yes --keep-going --result="$WORK/keep.json" "$PTY_free" "$PTY_held"
check "--keep-going runs the free line to success" field "$WORK/keep.json" "$PTY_free" outcome=success
check "--keep-going reports the held line as a line error" field "$WORK/keep.json" "$PTY_held" outcome=line-error
check "--keep-going's summary names the held line's holder" grep -q -F "process $holder" "$WORK/keep.out"
check "--keep-going ends with the line error's code" [ "$RC" -eq 1 ]
check "the free line's modem got the commands once" \
    [ "$(received_commands "$WORK/free.modem.trace" | wc -l)" -eq 3 ]
check "no lock file is left after --keep-going" no_lock_files
stop "$holder"; stop "$PID_free"; stop "$PID_held"

# --- A signal ends every run through its break path ---------------------------------------
modem s1 sim:silent
modem s2 sim:silent
"$BIN/trellmod" --yes --result="$WORK/signal.json" "$PTY_s1" "$PTY_s2" </dev/null \
    >"$WORK/signal.out" 2>"$WORK/signal.err" &
bank=$!
STARTED_PIDS+=("$bank")
# Both runs have started once both lines are locked (bounded: 10 s).
for _ in $(seq 100); do
    [ "$(ls -A "$TRELLMOD_LOCK_DIR" | wc -l)" -ge 2 ] && break
    sleep 0.1
done
# The bank's children but the gate, which may not have ended (or been reaped) yet: each line's
# run leads a process group of its own (the terminal's Ctrl-C is the bank's), the gate stays in
# the bank's.
runs=$(ps -o pid=,pgid=,stat= --ppid "$bank" | awk '$1 == $2 && $3 !~ /^Z/ { print $1 }' | tr '\n' ' ')
check "each line runs in a process of its own" [ "$(echo $runs | wc -w)" -eq 2 ]
check "each line is locked while it runs" [ "$(ls -A "$TRELLMOD_LOCK_DIR" | wc -l)" -eq 2 ]
kill -TERM "$bank"
wait "$bank"
RC=$?
check "SIGTERM ends the bank with 143" [ "$RC" -eq 143 ]
check "each run ended on the signal" eval 'field "$WORK/signal.json" "$PTY_s1" outcome=signal && field "$WORK/signal.json" "$PTY_s2" outcome=signal'
still=0
for pid in $runs; do kill -0 "$pid" 2>/dev/null && still=1; done
check "no run is left behind" [ "$still" -eq 0 ]
check "no lock file is left after the signal" no_lock_files
stop "$PID_s1"; stop "$PID_s2"

finish
