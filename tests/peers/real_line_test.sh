#!/bin/bash
# trellmod on real lines: a socat pty pair with trellmod-modem on its far end, and TCP to
# trellmod-modem --listen. Checks the whole run as a user sees it, what reaches the modem and
# when, exclusive access and the lock files, and a device that vanishes mid-run.

. "$(dirname "$0")/../support/real_lines.sh"
needs socat python3 timeout setpriv

# The time (seconds) of trace events, one per line: trace_times FILE AWK-CONDITION.
trace_times() { awk "$2 { print \$1 }" "$1"; }

# The bytes a trace shows the PC sending, as upper-case hex.
sent_hex() { awk '$3 == "tx" { printf "%s", $4 }' "$1"; }
hex_of() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }

# The gaps between each CR the PC sent and its next byte, one per line.
gaps_after_cr() {
    awk '$3 == "tx" { if (cr != "") { print $1 - cr; cr = "" } if ($4 == "0D") cr = $1 }' "$1"
}

at_least() { awk -v value="$1" -v least="$2" 'BEGIN { exit !(value + 0 >= least + 0) }'; }

# The program times its pauses on the DOS clock, whose readings come in hundredths and move in
# timer ticks of 54.9 ms; a pause that begins on a stale reading ends up to a tick and a
# hundredth (65 ms) early in real time. These are the least pauses the line may show.
dtr_low_least=0.135        # 200 ms DTR off
settle_least=0.135         # 200 ms after DTR is raised
command_pause_least=0.435  # 500 ms after each command

# --- A modem that takes the whole setup -------------------------------------------------
start_pair ok || fail "socat made no pty pair"
start_modem ok --trace="$WORK/ok.modem.trace" "$WORK/ok.b"
run_trellmod ok --keys=y --trace="$WORK/ok.trace" --com1="$WORK/ok.a" 1
check "success run exits 0" [ "$RC" -eq 0 ]
check "success run reports success" grep -q -F "modem setup successful!" "$WORK/ok.out"
check "success run needs one reset cycle" [ "$(count "Resetting modem" "$WORK/ok.out")" -eq 1 ]
check "the pty's missing modem lines are said once" \
    [ "$(count "no modem-control lines" "$WORK/ok.err")" -eq 1 ]
check "no lock file is left" [ ! -e "$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/ok.a")" ]
check "the modem received exactly the three commands" \
    [ "$(sent_hex "$WORK/ok.modem.trace")" = "$(hex_of $'AT&f\rATS7=60E0M0X7\rAT&H3&R2&S1&B1&K0&W\r')" ]
mapfile -t gaps < <(gaps_after_cr "$WORK/ok.modem.trace")
check "the command pauses pass at the modem between the commands" \
    eval 'at_least "${gaps[0]:-0}" $command_pause_least &&
          at_least "${gaps[1]:-0}" $command_pause_least'
dtr_off=$(trace_times "$WORK/ok.trace" '$3 == "dtr" && $4 == "0"' | head -n 1)
dtr_on=$(awk -v after="${dtr_off:-0}" '$3 == "dtr" && $4 == "1" && $1 > after { print $1; exit }' "$WORK/ok.trace")
first_tx=$(trace_times "$WORK/ok.trace" '$3 == "tx"' | head -n 1)
echo "DTR off at ${dtr_off:-?} s, on at ${dtr_on:-?} s, first byte at ${first_tx:-?} s;" \
    "gaps after the commands' CRs: ${gaps[*]:-?}"
check "DTR is held off, then the settle time passes before the first command" \
    eval 'at_least "$(awk "BEGIN { print ${dtr_on:-0} - ${dtr_off:-0} }")" $dtr_low_least &&
          at_least "$(awk "BEGIN { print ${first_tx:-0} - ${dtr_on:-0} }")" $settle_least'
stop "$MODEM_PID"
stop "$PAIR_PID"

# --- A modem that rejects the vendor extensions: four cycles, then the failure ending ---
# It takes four response timeouts, so it runs beside the checks that follow; its results are
# checked at the end.
start_pair reject
reject_pair=$PAIR_PID
start_modem reject --modem=sim:reject "$WORK/reject.b"
reject_modem=$MODEM_PID
timeout -k 5 90 "${TRELLMOD[@]}" --keys=y --com1="$WORK/reject.a" 1 </dev/null \
    >"$WORK/reject.out" 2>"$WORK/reject.err" &
reject_run=$!
STARTED_PIDS+=("$reject_run")

# --- Exclusive access ---------------------------------------------------------------------
start_pair busy
start_modem busy "$WORK/busy.b"
# One process that holds the device's flock itself, as picocom or another trellmod would.
check "another program holds the line" hold_line "$WORK/busy.a"
holder=$HOLDER_PID
run_trellmod busy --keys=y --com1="$WORK/busy.a" 1
check "a device another program holds is refused with exit 1" [ "$RC" -eq 1 ]
check "the refusal names the device, the holder's pid and says busy" \
    eval 'grep -q -F "$WORK/busy.a is busy" "$WORK/busy.err" &&
          grep -q -F "process $holder" "$WORK/busy.err"'
check "nothing was sent after the refusal" [ "$(count "Resetting modem" "$WORK/busy.out")" -eq 0 ]
check "the refused run leaves no lock file" \
    [ ! -e "$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/busy.a")" ]
stop "$holder"

lock_a="$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/busy.a")"
sleep 60 </dev/null >/dev/null 2>&1 &
other=$!
STARTED_PIDS+=("$other")
# Named sleep once the shell's child has run it (bounded: 5 s).
for _ in $(seq 50); do
    [ "$(cat "/proc/$other/comm" 2>/dev/null)" = sleep ] && break
    sleep 0.1
done
printf '%10d\n' "$other" >"$lock_a"
run_trellmod locked --keys=y --com1="$WORK/busy.a" 1
check "a live lock file of another process refuses the device" [ "$RC" -eq 1 ]
check "the refusal names the lock's owner" grep -q -F "process $other (sleep)" "$WORK/locked.err"
check "another program's lock file is left alone" [ "$(cat "$lock_a")" = "$(printf '%10d' "$other")" ]
stop "$other"

stop "$MODEM_PID"
stop "$PAIR_PID"

# A refused run has opened and closed the device, which ends socat's pair: a new one.
start_pair stale
start_modem stale "$WORK/stale.b"
lock_a="$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/stale.a")"
bash -c 'exit 0' &
dead=$!
wait "$dead"
printf '%10d\n' "$dead" >"$lock_a"
run_trellmod stale --keys=y --com1="$WORK/stale.a" 1
check "a stale lock is cleared and the run succeeds" \
    eval '[ "$RC" -eq 0 ] && grep -q -F "modem setup successful!" "$WORK/stale.out"'
check "the stale lock is gone after the run" [ ! -e "$lock_a" ]
stop "$MODEM_PID"
stop "$PAIR_PID"

# A device the user may not open: as root, the run is made as nobody; otherwise the user's
# own pty is made unreadable.
start_pair perm
perm_device=$(readlink -f "$WORK/perm.a")
chmod 000 "$perm_device"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
timeout -k 5 90 "${as_user[@]}" "${TRELLMOD[@]}" --keys=y --com1="$perm_device" 1 </dev/null \
    >"$WORK/perm.out" 2>"$WORK/perm.err"
RC=$?
check "a device without permission is an error with the dialout remedy" \
    eval '[ "$RC" -eq 1 ] && grep -q -F "$perm_device: permission denied" "$WORK/perm.err" &&
          grep -q -F "sudo usermod -aG dialout \$USER" "$WORK/perm.err"'
stop "$PAIR_PID"

run_trellmod missing --keys=y --com1="$WORK/ttyUSB9" 1
check "a missing device is an error naming it" \
    eval '[ "$RC" -eq 1 ] && grep -q -F "$WORK/ttyUSB9: no such device" "$WORK/missing.err"'

# --- The device vanishes mid-run (a USB adapter pulled out) -----------------------------
start_pair gone
start_modem gone --modem=sim:silent "$WORK/gone.b"
gone_lock="$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/gone.a")"
timeout -k 5 90 "${TRELLMOD[@]}" --keys=y --com1="$WORK/gone.a" 1 </dev/null \
    >"$WORK/gone.out" 2>"$WORK/gone.err" &
run=$!
STARTED_PIDS+=("$run")
# Mid-run: the device is locked and open, and the banner is out.
wait_for_path "$gone_lock" && wait_for_line "$WORK/gone.out"
sleep 0.5
stop "$PAIR_PID"
wait "$run"
RC=$?
check "a vanished device is carrier loss: the run goes on to its own ending, line-lost" \
    eval '[ "$RC" -eq 12 ] && grep -q -F "modem is not responding!" "$WORK/gone.out"'
check "the loss is said once, at the end" [ "$(count "went away" "$WORK/gone.err")" -eq 1 ]
check "the commands sent after it are named as never delivered" \
    grep -q -F "never reached the modem, so the modem's settings are unknown" "$WORK/gone.err"
check "the vanished device leaves no lock file" [ ! -e "$gone_lock" ]
# The modem on the pair's other end lost its device with socat: it ends by itself at once
# (a process that has ended but is not yet waited for stands as a zombie), says why in its
# own words, and exits 1.
modem_ended=1
for i in $(seq 50); do
    state=$(awk '{ print $3 }' "/proc/$MODEM_PID/stat" 2>/dev/null)
    [ -z "$state" ] || [ "$state" = Z ] && { modem_ended=0; break; }
    sleep 0.1
done
wait "$MODEM_PID"
modem_rc=$?
check "trellmod-modem ends with exit 1 when its device goes away" \
    eval '[ "$modem_ended" -eq 0 ] && [ "$modem_rc" -eq 1 ]'
check "trellmod-modem says so in its own words" \
    grep -q "^trellmod-modem: .* went away" "$WORK/gone.modem.err"

# --- SIGINT, SIGTERM and SIGHUP give the device and its lock back -------------------------
for sig in INT TERM HUP; do
    start_pair "sig$sig"
    start_modem "sig$sig" --modem=sim:silent "$WORK/sig$sig.b"
    sig_lock="$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/sig$sig.a")"
    "${TRELLMOD[@]}" --keys=y --com1="$WORK/sig$sig.a" 1 </dev/null >"$WORK/sig$sig.out" \
        2>"$WORK/sig$sig.err" &
    run=$!
    STARTED_PIDS+=("$run")
    # The lock is taken before the signal handlers are in place; the banner comes after.
    wait_for_path "$sig_lock" && wait_for_line "$WORK/sig$sig.out"
    held=$?
    kill -"$sig" "$run"
    ended=1
    for i in $(seq 50); do
        kill -0 "$run" 2>/dev/null || { ended=0; break; }
        sleep 0.1
    done
    check "SIG$sig ends the run and removes the lock it held" \
        eval '[ "$held" -eq 0 ] && [ "$ended" -eq 0 ] && [ ! -e "$sig_lock" ]'
    stop "$run"
    stop "$MODEM_PID"
    stop "$PAIR_PID"
done

# --- The device gets back the settings it was found with, whatever the way out ----------
# A process keeps the pty open between the runs, as a device keeps its settings between
# programs; the settings are unusual (2400 7E1, canonical input, HUPCL on) and come back whole.
for way in quit success term; do
    start_pair "keep$way"
    start_modem "keep$way" --modem=sim:$([ "$way" = term ] && echo silent || echo v250) \
        "$WORK/keep$way.b"
    sleep 600 <"$WORK/keep$way.a" &
    STARTED_PIDS+=("$!")
    holder_of_settings=$!
    stty -F "$WORK/keep$way.a" 2400 cs7 parenb icanon echo hupcl
    found=$(stty -F "$WORK/keep$way.a" -g)
    case $way in
        quit) run_trellmod "keep$way" --keys=q --com1="$WORK/keep$way.a:9600:8N1" 1 ;;
        success) run_trellmod "keep$way" --keys=y --com1="$WORK/keep$way.a:9600:8N1" 1 ;;
        term)
            "${TRELLMOD[@]}" --keys=y --com1="$WORK/keep$way.a:9600:8N1" 1 </dev/null \
                >"$WORK/keep$way.out" 2>"$WORK/keep$way.err" &
            run=$!
            STARTED_PIDS+=("$run")
            wait_for_path "$TRELLMOD_LOCK_DIR/$(lock_name_of "$WORK/keep$way.a")"
            kill -TERM "$run"
            wait "$run"
            ;;
    esac
    check "the device's settings come back as they were found ($way)" \
        [ "$(stty -F "$WORK/keep$way.a" -g)" = "$found" ]
    stop "$holder_of_settings"
    stop "$MODEM_PID"
    stop "$PAIR_PID"
done

# --- TCP to trellmod-modem --listen -----------------------------------------------------
start_modem tcp --listen=127.0.0.1:0
check "trellmod-modem prints the address it listens on" \
    eval '[[ "$MODEM_LINE" =~ ^127\.0\.0\.1:[0-9]+$ ]]'
run_trellmod tcp1 --keys=y --com1="tcp:$MODEM_LINE" 1
run_trellmod tcp2 --keys=y --com1="tcp:$MODEM_LINE" 1
check "two runs in turn over TCP both succeed" \
    eval 'grep -q -F "modem setup successful!" "$WORK/tcp1.out" &&
          grep -q -F "modem setup successful!" "$WORK/tcp2.out"'
run_trellmod virtual --clock=virtual --keys=y --com1="tcp:$MODEM_LINE" 1
check "a real line with --clock=virtual is refused with exit 2" \
    eval '[ "$RC" -eq 2 ] && grep -q -F -- "--clock=virtual" "$WORK/virtual.err"'
stop "$MODEM_PID"
run_trellmod refused --keys=y --com1="tcp:$MODEM_LINE" 1
check "a refused connection is an error naming the line" \
    eval '[ "$RC" -eq 1 ] && grep -q -F "tcp:$MODEM_LINE: connection refused" "$WORK/refused.err"'

wait "$reject_run"
RC=$?
check "failure run exits with modem-error's code" [ "$RC" -eq 11 ]
check "failure run runs four reset cycles" [ "$(count "Resetting modem" "$WORK/reject.out")" -eq 4 ]
check "failure run times out after each" [ "$(count "<timeout>" "$WORK/reject.out")" -eq 4 ]
check "failure run ends not responding" \
    grep -q -F "modem is not responding! Process aborted" "$WORK/reject.out"
check "the modem's ERROR answers are echoed" [ "$(count "ERROR" "$WORK/reject.out")" -eq 4 ]
stop "$reject_modem"
stop "$reject_pair"

finish
