#!/usr/bin/env bash
# TRELLMOD.COM on QEMU's isapc machine (SeaBIOS, 16550A, 8259, 8042 keyboard) under the test
# DOS, against trellmod-modem on COM1 and on COM2, with keys typed through QEMU's monitor:
# the usage lines and the refused port argument on the screen, the banner and the prompt
# on the screen, success on COM1 (-cpu 486) and on COM2 (-cpu pentium), a run at the 5N1
# format that SeaBIOS leaves, Esc during a reset cycle, and the vectors, UART registers and
# 8259 mask after each run. Each output is compared with the Linux program's for the same
# modem and keys, and the DTR pulse (which no socket carries) is read from QEMU's trace of
# the UART register writes.
. "$(dirname "$0")/../support/qemu.sh" || exit 1
qemu_setup

prompt='Press any key to continue or Q to Quit ? '

# The modem keeps what a run set (echo off, say) for as long as the connection stands, so
# each run that talks to it boots with a modem of its own, as the Linux program's runs have.
start_modem main sim
qemu_run main --cpu 486 --com1 "$(qemu_serial "$MODEM_PORT")" --uart-trace \
    --key "q@file:CON:$prompt" --key 'y@file:FIVE.OUT:Press any key' <<'RUN'
CLS
PORTCHK PORTS.TXT start
TRELLMOD
PORTCHK PORTS.TXT usage
TRELLMOD 9 > NINE.OUT
PORTCHK PORTS.TXT nine
CLS
TRELLMOD 1
PORTCHK PORTS.TXT quit
TRELLMOD 1 > FIVE.OUT
PORTCHK PORTS.TXT five
RUN
for n in 3 5 8 10; do expect_code main $n 0; done
[ -s "$(qemu_file main UNKNOWN)" ] && grep -v -x E400 "$(qemu_file main UNKNOWN)" &&
    fail "TRELLMOD.COM called INT 21h services the test DOS lacks (E400h, the DoubleDOS probe, aside)"

start_modem com1 sim
qemu_run com1 --cpu 486 --com1 "$(qemu_serial "$MODEM_PORT")" --uart-trace \
    --key 'y@file:RUN1.OUT:Press any key' <<'RUN'
MODE COM1:9600,N,8,1
PORTCHK PORTS.TXT mode
TRELLMOD 1 > RUN1.OUT
PORTCHK PORTS.TXT com1
RUN
expect_code com1 3 0

# --- The usage lines and the refusal are drawn through the BIOS below the command, and
# nothing reaches the redirected standard output.
below() { grep -a -x -A"$3" -F "A:\\>$2" "$(qemu_file main "SCREEN.$1")" | tail -n "$3"; }
[ "$(below 3 TRELLMOD 2)" = $'Usage:    TRELLMOD PORT\nExample:  TRELLMOD 1' ] ||
    fail "usage lines not on the screen below the command: '$(below 3 TRELLMOD 2)'"
[ "$(below 5 'TRELLMOD 9 > NINE.OUT' 1)" = 'PORT must be 1 (COM1) or 2 (COM2)' ] ||
    fail "argument 9 was not refused on the screen: '$(below 5 'TRELLMOD 9 > NINE.OUT' 1)'"
[ -s "$(qemu_file main NINE.OUT)" ] && fail "argument 9 wrote to the redirected standard output"
# Neither they nor Q at the prompt write to a UART register; the run at the prompt's "Y" does.
for n in 3 5 8; do
    [ "$(awk -v n=$n '$2 == n' "$(qemu_file main UART)")" = "" ] ||
        fail "command $n ($(awk -v n=$n '$1 == n' "$(qemu_file main CODES)")) wrote to a UART"
done
[ -n "$(uart_writes main 3FC 10)" ] || fail "the run after Y wrote no MCR: the UART trace is empty"

# --- Q at the prompt with standard output on the console: what the program wrote through
# DOS is what the Linux program writes for the same key, and the screen shows it: the
# banner and the prompt, in the top lines of the cleared screen.
linux_run "$QEMU_WORK/quit.linux" --keys=q --com1=sim 1
expect_same "banner and prompt through DOS" "$QEMU_WORK/quit.linux" "$(qemu_file main CON)"
tr -d '\r' <"$QEMU_WORK/quit.linux" | sed 's/ *$//' >"$QEMU_WORK/quit.expected"
echo >>"$QEMU_WORK/quit.expected"
head -n "$(wc -l <"$QEMU_WORK/quit.expected")" "$(qemu_file main SCREEN.8)" >"$QEMU_WORK/quit.actual"
expect_same "banner and prompt on the screen" "$QEMU_WORK/quit.expected" "$QEMU_WORK/quit.actual"
grep -q Resetting "$(qemu_file main CON)" && fail "a reset cycle ran after Q"

# --- Success on COM1, byte for byte what the Linux program writes for the same modem.
linux_run "$QEMU_WORK/run1.linux" --keys=y --com1=sim --start-time=00:00:00 --trace="$QEMU_WORK/run1.trace" 1
expect_same "COM1 run" "$QEMU_WORK/run1.linux" "$(qemu_file com1 RUN1.OUT)"
# At the 5N1 format SeaBIOS leaves, the program keeps the format it finds; QEMU's socket
# carries whole bytes whatever the word length, so the modem still understands it.
expect_same "run at 5N1" "$QEMU_WORK/run1.linux" "$(qemu_file main FIVE.OUT)"

# --- The DTR pulse of the last reset cycle, from QEMU's trace of the MCR (3FCh) and THR
# (3F8h) writes: DTR low, then the first command byte, compared with the Linux program's
# trace. A delay is counted in timer ticks, so each may differ by one tick (55 ms); the
# tolerance adds 65 ms for a loaded host.
pulse_qemu=$(uart_writes com1 3FC | awk '
    function odd(hex) { return (index("13579BDF", substr(hex, 2, 1)) > 0) }
    { if (!odd($2) && was_on) low = $1; if (odd($2) && !was_on && low != "") high = $1; was_on = odd($2) }
    END { print low, high }')
read -r low high <<<"$pulse_qemu"
[ -n "$low" ] && [ -n "$high" ] || fail "no DTR pulse in QEMU's trace of MCR writes"
first_byte=$(uart_writes com1 3F8 | awk -v after="$high" '$1 > after { print $1; exit }')
pulse_linux=$(awk '/ dtr 0$/ { low = $1 } / dtr 1$/ && low != "" && high == "" { high = $1 }
                   / tx / && high != "" && first == "" { first = $1 } END { print low, high, first }' \
    "$QEMU_WORK/run1.trace")
read -r linux_low linux_high linux_first <<<"$pulse_linux"
# Fails with MESSAGE unless the QEMU interval (B - A) is within 0.12 s of the Linux one (D - C).
expect_interval() {
    awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" -v what="$5" 'BEGIN {
        q = b - a; l = d - c
        if (q - l > 0.12 || l - q > 0.12) {
            printf "FAIL: %s: %.3f s on QEMU, %.3f s in the Linux program\n", what, q, l > "/dev/stderr"
            exit 1
        } }' || exit 1
}
expect_interval "$low" "$high" "$linux_low" "$linux_high" "DTR low"
expect_interval "$high" "$first_byte" "$linux_high" "$linux_first" "DTR raised to the first command"

# --- Esc while the first reset cycle runs (typed once the modem has the "f" of AT&f): taken
# right after the cycle, as the Linux program takes it.
start_modem esc sim
qemu_run esc --cpu 486 --com1 "$(qemu_serial "$MODEM_PORT")" \
    --key 'y@file:ESC.OUT:Press any key' --key "esc@host:$MODEM_TRACE:tx 66 'f'" <<'RUN'
MODE COM1:9600,N,8,1
PORTCHK PORTS.TXT start
TRELLMOD 1 > ESC.OUT
PORTCHK PORTS.TXT esc
RUN
expect_code esc 3 0
linux_run "$QEMU_WORK/esc.linux" --keys=y,esc@1.0 --com1=sim 1
expect_same "Esc during a reset cycle" "$QEMU_WORK/esc.linux" "$(qemu_file esc ESC.OUT)"
tail -c 14 "$(qemu_file esc ESC.OUT)" | cmp -s - <(printf '<user abort>\r\n') || fail "Esc: no user abort"

# --- COM2 on a Pentium: the same exchange.
start_modem com2 sim
qemu_run com2 --cpu pentium --com2 "$(qemu_serial "$MODEM_PORT")" \
    --key 'y@file:RUN2.OUT:Press any key' <<'RUN'
MODE COM2:9600,N,8,1
PORTCHK PORTS.TXT start
TRELLMOD 2 > RUN2.OUT
PORTCHK PORTS.TXT com2
RUN
expect_code com2 3 0
linux_run "$QEMU_WORK/run2.linux" --keys=y --com2=sim 2
expect_same "COM2 run" "$QEMU_WORK/run2.linux" "$(qemu_file com2 RUN2.OUT)"

# --- What the runs left in the machine (PORTCHK's readings, see qemu.sh). Every ending puts
# back the vectors, IER and the mask; it keeps LCR and leaves DTR and RTS on, with the port's
# OUT2 (which SeaBIOS sets) as it was.
start=$(ports main start)
[ -n "$start" ] || fail "no port readings"
for run in usage nine quit; do
    [ "$(ports main $run)" = "$start" ] || fail "$run changed the machine: '$start' became '$(ports main $run)'"
done
[ "$(ports main five)" = "$(with_dtr_rts "$start" COM1)" ] ||
    fail "after the 5N1 run: '$(ports main five)', expected '$(with_dtr_rts "$start" COM1)'"
[ "$(ports com1 com1)" = "$(with_dtr_rts "$(ports com1 mode)" COM1)" ] ||
    fail "after com1: '$(ports com1 com1)', expected '$(with_dtr_rts "$(ports com1 mode)" COM1)'"
[ "$(ports esc esc)" = "$(with_dtr_rts "$(ports esc start)" COM1)" ] ||
    fail "after esc: '$(ports esc esc)', expected '$(with_dtr_rts "$(ports esc start)" COM1)'"
[ "$(ports com2 com2)" = "$(with_dtr_rts "$(ports com2 start)" COM2)" ] ||
    fail "after com2: '$(ports com2 com2)', expected '$(with_dtr_rts "$(ports com2 start)" COM2)'"
echo "TRELLMOD.COM runs on QEMU as expected"
