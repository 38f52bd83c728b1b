#!/usr/bin/env bash
# TRELLMOD.COM on QEMU's isapc machine against trellmod-modem: a modem that never answers
# (four reset cycles, the commands' timing and the timeouts as the modem sees them), a line
# that rings after every cycle, and at 115200 bps a flood while the program drains and a
# burst during a reset cycle larger than the receive ring. QEMU's UART hands over each byte
# as soon as the last one was read, so for the last two the far end paces its bytes at the
# line's rate. Each run's redirected output must be byte for byte what the Linux program
# writes for the same line.
. "$(dirname "$0")/../support/qemu.sh" || exit 1
qemu_setup

ring_size=3000  # bytes in the driver's receive ring

# Runs TRELLMOD 1 on QEMU with COM1 on trellmod-modem --modem=LINE (through a pacer at SPEED
# when PACED is "paced"), the port set to SPEED 8N1, and the Linux program on the same line;
# fails unless both write the same, and unless the ending put the machine back as it was but
# for DTR and RTS left on. The Linux program's trace is $QEMU_WORK/NAME.linux-trace.
#   compare_with_linux NAME LINE SPEED PACED
compare_with_linux() {
    local name=$1 line=$2 speed=$3 paced=$4
    start_modem "$name" "$line"
    [ "$paced" = paced ] && start_pacer "$speed"
    qemu_run "$name" --cpu 486 --com1 "$(qemu_serial "$MODEM_PORT")" \
        --key "y@file:$name.OUT:Press any key" <<RUN
MODE COM1:$speed,N,8,1
PORTCHK PORTS.TXT before
TRELLMOD 1 > $name.OUT
PORTCHK PORTS.TXT after
RUN
    expect_code "$name" 3 0
    [ "$(ports "$name" after)" = "$(with_dtr_rts "$(ports "$name" before)" COM1)" ] ||
        fail "$name: '$(ports "$name" before)' became '$(ports "$name" after)'"
    linux_run "$QEMU_WORK/$name.linux" --keys=y --line-format="$speed:8N1" --com1="$line" \
        --start-time=00:00:00 --trace="$QEMU_WORK/$name.linux-trace" 1
    expect_same "$name" "$QEMU_WORK/$name.linux" "$(qemu_file "$name" "$name.OUT")"
}

count_lines() { tr -d '\r' <"$(qemu_file "$1" "$2")" | grep -c -x -- "$3"; }

# --- A silent modem: four reset cycles, each followed by "<timeout>", then the
# not-responding ending.
compare_with_linux SILENT sim:silent 9600 direct
[ "$(count_lines SILENT SILENT.OUT '<timeout>')" = 4 ] || fail "SILENT: not four timeouts"
tail -c 44 "$(qemu_file SILENT SILENT.OUT)" |
    cmp -s - <(printf 'modem is not responding! Process aborted\r\n\r\n') || fail "SILENT: no not-responding ending"

# The commands as the modem received them keep the Linux program's timing.
expect_silent_timing SILENT "$MODEM_TRACE" "$QEMU_WORK/SILENT.linux-trace"

# --- A line that rings after every cycle's "OK": each RING starts the next cycle at once,
# so the run ends after four cycles without a single timeout.
cat >"$QEMU_WORK/ring.script" <<'SCRIPT'
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\nOK\r\n" wait 0.1 send "\r\nRING\r\n"
SCRIPT
compare_with_linux RING "sim:script=$QEMU_WORK/ring.script" 9600 direct
[ "$(count_lines RING RING.OUT 'RING')" = 4 ] || fail "RING: not four RING lines"
[ "$(count_lines RING RING.OUT '<timeout>')" = 0 ] || fail "RING: a timeout where RING should trigger"

# --- At 115200 bps: a burst during the reset cycle that fills the receive ring to exactly
# its size, echoed whole by the next drain, then a flood of 12160 bytes while the wait loop
# drains, then "OK". The burst's last line is no "OK", so the run goes on to the flood.
pattern='0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n'
cat >"$QEMU_WORK/flood.script" <<SCRIPT
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n" send "$pattern" *46 send "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\n" wait 0.6 send "$pattern" *190 send "\r\nOK\r\n"
SCRIPT
compare_with_linux FLOOD "sim:script=$QEMU_WORK/flood.script" 115200 paced
[ "$(count_lines FLOOD FLOOD.OUT '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz')" = 236 ] ||
    fail "FLOOD: pattern lines lost"

# --- A burst of 3200 numbered bytes during the reset cycle, more than the ring has room
# for behind the two answers already in it: the drain after the cycle echoes the ring, the
# answers and the burst's start up to the ring's size, in order and unbroken, and nothing of
# the rest; what comes once the program drains again ("OK", a second after the cycle's
# last command) is echoed whole.
burst=$(for i in $(seq 200); do printf 'B%04d---------\\r\\n' "$i"; done)
cat >"$QEMU_WORK/burst.script" <<SCRIPT
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n" send "$burst"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 1.0 send "\r\nOK\r\n"
SCRIPT
compare_with_linux BURST "sim:script=$QEMU_WORK/burst.script" 115200 paced
python3 - "$(qemu_file BURST BURST.OUT)" "$ring_size" <<'CHECK' || fail "BURST: the echo after the cycle is not the ring's worth and then OK"
import sys
output = open(sys.argv[1], "rb").read()
ring_size = int(sys.argv[2])
answer = b"\r\nOK\r\n"
burst = b"".join(b"B%04d---------\r\n" % i for i in range(1, 201))
command = b"AT&H3&R2&S1&B1&K0&W\r\n"
echo = output[output.index(command) + len(command):]
expected = ((answer + answer + burst)[:ring_size] + answer)
if not echo.startswith(expected):
    sys.exit(f"echo: {echo[:80]!r} ... {echo[ring_size - 40:ring_size + 20]!r}")
CHECK
echo "TRELLMOD.COM runs on QEMU against trellmod-modem as expected"
