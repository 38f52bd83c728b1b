#!/usr/bin/env bash
# TRELLMOD.COM in DOSBox against DOSBox's own modems on COM1 and COM2: the usage lines on the
# screen, Q, a port argument refused on the screen, success on COM1 and on COM2, Esc during a
# reset cycle, Ctrl-C and a critical error during a write while the port is open (made by
# FAULT.COM, as DOSBox never makes them), Ctrl-C typed (which DOSBox leaves a key like any
# other), a redirected run that leaves the screen blank, and the vector, UART registers and
# 8259 mask after each run.
. "$(dirname "$0")/../support/dosbox.sh" || exit 1
dos_setup

port1=$(free_tcp_port)
port2=$(free_tcp_port)
dos_run "modem listenport:$port1" "modem listenport:$port2" <<DOS
PORTCHK PORTS.TXT start
TRELLMOD > USAGE.OUT
$(dos_exit_zero usage)
SCRDUMP USAGE.SCR
CLS
KEYS q
TRELLMOD 1 > QUIT.OUT
$(dos_exit_zero quit)
PORTCHK PORTS.TXT quit
SCRDUMP QUIT.SCR
CLS
TRELLMOD 9 > NINE.OUT
$(dos_exit_zero nine)
SCRDUMP NINE.SCR
PORTCHK PORTS.TXT nine
KEYS Y
TRELLMOD 1 > RUN1.OUT
$(dos_exit_zero com1)
PORTCHK PORTS.TXT com1
KEYS CTRL-C
TRELLMOD 1 > CTRLC1.OUT
$(dos_exit_zero ctrlc-prompt)
KEYS Y CTRL-C
TRELLMOD 1 > CTRLC2.OUT
$(dos_exit_zero ctrlc-setup)
KEYS Y ESC
TRELLMOD 1 > ESC.OUT
$(dos_exit_zero esc)
PORTCHK PORTS.TXT esc
FAULT BREAK 3
KEYS Y
TRELLMOD 1 > BREAK.OUT
$(dos_exit_is break 255)
PORTCHK PORTS.TXT break
FAULT FAIL 3
KEYS Y
TRELLMOD 1 > FAIL.OUT
$(dos_exit_is fail 83)
PORTCHK PORTS.TXT fail
POKE 2FC=08 21=E8
PORTCHK PORTS.TXT com2-before
KEYS Y
TRELLMOD 2 > RUN2.OUT
$(dos_exit_zero com2)
PORTCHK PORTS.TXT com2
POKE 21=F8
DOS

# --- Exit codes: every one of these endings is orderly.
for run in usage quit nine com1 esc com2 ctrlc-prompt ctrlc-setup; do expect_exit_zero "$run"; done

# --- The usage lines are drawn on the screen through the BIOS, not written to stdout.
[ -s "$(dos_file USAGE.OUT)" ] && fail "usage lines reached the redirected standard output"
usage_screen=$(tr -d '\r' <"$(dos_file USAGE.SCR)" | grep -a -x -A2 'C:\\>TRELLMOD > USAGE.OUT' | tail -2)
[ "$usage_screen" = $'Usage:    TRELLMOD PORT\nExample:  TRELLMOD 1' ] ||
    fail "usage lines not on the screen below the command: '$usage_screen'"

# --- Q ends at the prompt; 9 is refused before the port is opened.
prompt='Press any key to continue or Q to Quit ? '
file_ends_with() { tail -c "${#2}" "$(dos_file "$1")" | cmp -s - <(printf '%s' "$2"); }
file_ends_with QUIT.OUT "$prompt" || fail "Q did not end the run at the prompt"
# The refusal is drawn on the screen like the usage lines, before any banner or prompt.
[ -s "$(dos_file NINE.OUT)" ] && fail "argument 9 wrote to the redirected standard output"
nine_screen=$(tr -d '\r' <"$(dos_file NINE.SCR)" | grep -a -x -A1 'C:\\>TRELLMOD 9 > NINE.OUT' | tail -1)
[ "$nine_screen" = 'PORT must be 1 (COM1) or 2 (COM2)' ] ||
    fail "argument 9 was not refused on the screen below the command: '$nine_screen'"
grep -q Resetting "$(dos_file QUIT.OUT)" && fail "a reset cycle ran after Q"
# Redirected, the banner, the DIP switches and the prompt went to the file alone: the screen
# that waited for the key was blank, and Q leaves it so.
for line in 'Be sure that your dipswitches are set as indicated below:' \
    'UP  UP  DN  DN  DN  UP  UP  DN  UP  UP' "${prompt% }"; do
    grep -q -F -- "$line" "$(dos_file QUIT.OUT)" || fail "the redirected output lacks '$line'"
    grep -a -q -F -- "$line" "$(dos_file QUIT.SCR)" && fail "a redirected run showed '$line' on the screen"
done

# --- Success on COM1, byte for byte what the Linux program writes for the same modem answers.
linux_output="$DOS_WORK/linux.out"
"$TRELLMOD_BINARY_DIR/trellmod" --clock=virtual --keys=y --com1=sim 1 >"$linux_output" </dev/null ||
    fail "the Linux program failed"
cmp -s "$(dos_file RUN1.OUT)" "$linux_output" || {
    diff <(cat -A "$linux_output") <(cat -A "$(dos_file RUN1.OUT)") >&2
    fail "TRELLMOD.COM's output differs from the Linux program's"
}
# Ctrl-C typed is a key as DOSBox gives it, not a break: at the prompt it goes on like any key
# but Q (the run's start is the Y run's), and during the setup it is passed over (the run with
# Ctrl-C waiting in the setup is the one without, byte for byte). Both succeed. (The DOSBox
# modem keeps its echo setting from the earlier runs, so the modem's echo is not compared.)
head_until_reset() { sed -n '1,/Resetting modem to factory settings/p' "$(dos_file "$1")"; }
for run in CTRLC1 CTRLC2; do
    [ "$(head_until_reset $run.OUT)" = "$(head_until_reset RUN1.OUT)" ] ||
        fail "$run: the run did not go on from the prompt as the Y run: $(head_until_reset $run.OUT | tail -2)"
    tail -c 70 "$(dos_file $run.OUT)" | grep -q 'terminal program to ATZ' || fail "$run: no success"
done
cmp -s "$(dos_file CTRLC2.OUT)" "$(dos_file CTRLC1.OUT)" || {
    diff <(cat -A "$(dos_file CTRLC1.OUT)") <(cat -A "$(dos_file CTRLC2.OUT)") >&2
    fail "Ctrl-C during the setup changed the run"
}
# COM2 with DOSBox's second modem: the same exchange.
cmp -s "$(dos_file RUN2.OUT)" "$(dos_file RUN1.OUT)" || fail "the COM2 run differs from the COM1 run"

# --- Esc during the first reset cycle: taken right after the cycle, before any echo.
expected_esc="$(sed -n '1,/^AT&H3&R2&S1&B1&K0&W\r$/p' "$(dos_file RUN1.OUT)")"$'\n<user abort>\r\n'
expect_file ESC.OUT "$expected_esc"

# --- The third write to standard output (during the first reset cycle, with standard output
# buffered into a file) meets Ctrl-C: exit code 255, no report. Then a critical error: the
# handler fails the write, which ends the program with the run-time error report, written
# through DOS to standard output, and the DOS error 83 as exit code. Both restore the port.
expect_exit_is break 255
expect_exit_is fail 83
grep -a -q 'Runtime error' "$(dos_file BREAK.OUT)" && fail "Ctrl-C ended with a run-time error report"
tr -d '\r' <"$(dos_file FAIL.OUT)" | grep -a -q -E 'Runtime error 083 at [0-9A-F]{4}:[0-9A-F]{4}\.$' ||
    fail "no run-time error report after the failed write"

# --- What the runs left in the machine. Fields: vector 0Ch, vector 0Bh, COM1 and COM2 as
# IER,LCR,MCR, and the 8259 mask register.
ports() { tr -d '\r' <"$(dos_file PORTS.TXT)" | awk -v run="$1" '$1 == run { $1 = ""; print substr($0, 2) }'; }
start=$(ports start)
[ -n "$start" ] || fail "no port readings"
for run in quit nine; do
    [ "$(ports $run)" = "$start" ] || fail "$run changed the machine: '$start' became '$(ports $run)'"
done
# COM1 runs: vector and IER back, LCR kept, DTR and RTS left on, OUT2 off as it was; IRQ 4
# masked again.
expected_com1="${start/COM1=00,03,00/COM1=00,03,03}"
for run in com1 esc break fail; do
    [ "$(ports $run)" = "$expected_com1" ] || fail "after $run: '$(ports $run)', expected '$expected_com1'"
done
# COM2 run, begun with OUT2 on and IRQ 4 unmasked: OUT2 stays on, DTR and RTS join it, IRQ 3
# is masked again and IRQ 4's bit keeps the value it had.
expected_com2="${expected_com1/COM2=00,03,00/COM2=00,03,0B}"
expected_com2="${expected_com2/PIC=F8/PIC=E8}"
[ "$(ports com2)" = "$expected_com2" ] || fail "after com2: '$(ports com2)', expected '$expected_com2'"
echo "DOS program runs as expected"
