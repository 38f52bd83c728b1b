#!/usr/bin/env bash
# TRELLMOD.COM on QEMU across midnight, where the BIOS's own timer interrupt wraps the day's
# tick count and sets the midnight flag (DOSBox's does neither; its midnight test brings a
# tool for it). TICKSET.COM sets the count three seconds before midnight through the BIOS,
# then a modem that never answers makes the first response timeout span 00:00. The run must
# end after four full cycles whose commands keep the Linux program's timing, with the
# not-responding ending, byte for byte as the Linux program's run from the same time of day.
. "$(dirname "$0")/../support/qemu.sh" || exit 1
qemu_setup

start_modem MIDNIGHT sim:silent
qemu_run MIDNIGHT --cpu 486 --com1 "$(qemu_serial "$MODEM_PORT")" \
    --key "y@file:MIDNIGHT.OUT:Press any key" <<'RUN'
MODE COM1:9600,N,8,1
TICKSET 3
DOSTIME TIME.TXT before
TRELLMOD 1 > MIDNIGHT.OUT
DOSTIME TIME.TXT after
RUN
for command in 1 2 3 4 5; do expect_code MIDNIGHT "$command" 0; done

# DOS's time follows the BIOS count: before the run it reads the last seconds of the day, and
# after it the next day's, from a count the BIOS wrapped (below a whole day's 1800B0h ticks).
# Four cycles of 4.9 s last 19.6 s, so the run ends about 16.6 s after midnight; a first
# timeout cut short (or stretched) at midnight would move that end by seconds.
reading() { tr -d '\r' <"$(qemu_file MIDNIGHT TIME.TXT)" | awk -v label="$1" '$1 == label { print $'"$2"' }'; }
before=$(reading before 2)
after=$(reading after 2)
after_ticks=$(reading after 3)
[[ $before == 23:59:5[6-9].* ]] || fail "the clock was not set just before midnight: '$before'"
[[ $after =~ ^00:00:([0-9][0-9])\.([0-9][0-9])$ ]] || fail "the run did not end just after midnight: '$after'"
after_hundredths=$((10#${BASH_REMATCH[1]} * 100 + 10#${BASH_REMATCH[2]}))
((after_hundredths >= 1600 && after_hundredths < 3000)) ||
    fail "the run did not last four full cycles across midnight: it ended at $after"
(( 16#${after_ticks#ticks=} < 16#1800B0 )) || fail "the BIOS did not wrap its count at midnight: $after_ticks"

linux_run "$QEMU_WORK/MIDNIGHT.linux" --keys=y --line-format=9600:8N1 --com1=sim:silent \
    --start-time=23:59:57.00 --trace="$QEMU_WORK/MIDNIGHT.linux-trace" 1
expect_same MIDNIGHT "$QEMU_WORK/MIDNIGHT.linux" "$(qemu_file MIDNIGHT MIDNIGHT.OUT)"
[ "$(tr -d '\r' <"$(qemu_file MIDNIGHT MIDNIGHT.OUT)" | grep -c -x '<timeout>')" = 4 ] || fail "not four timeouts"
expect_silent_timing MIDNIGHT "$MODEM_TRACE" "$QEMU_WORK/MIDNIGHT.linux-trace"
echo "a run across the BIOS's own midnight ends after four timeouts: $before to $after"
