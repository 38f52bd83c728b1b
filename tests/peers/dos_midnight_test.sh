#!/usr/bin/env bash
# TRELLMOD.COM in DOSBox across midnight: a modem that never answers, with the run begun three
# seconds before midnight, so that the first response timeout spans it. TICKWRAP.COM sets the
# BIOS clock and wraps it at midnight, as DOSBox does neither. The run must still end after
# four timeouts with the not-responding ending, byte for byte as the Linux program's run from
# the same time of day, and DOSTIME.COM's readings around it must show DOS's clock crossing
# midnight.
. "$(dirname "$0")/../support/dosbox.sh" || exit 1
dos_setup

start_modem sim:silent
DOS_TIMEOUT=90 dos_run "nullmodem server:127.0.0.1 port:$MODEM_PORT transparent:1" disabled <<DOS
TICKWRAP 3
DOSTIME TIME.TXT before
KEYS Y
TRELLMOD 1 > MIDNIGHT.OUT
$(dos_exit_zero midnight)
DOSTIME TIME.TXT after
DOS
expect_exit_zero midnight

# DOS's time follows the BIOS count: before the run it reads the last seconds of the day, and
# after it the next day's. Four cycles of 4.9 s (pauses of 1.9 s, then the 3-s timeout) last
# 19.6 s, so the run ends about 16.6 s after midnight; a first timeout cut short at midnight
# would end it up to 2 s sooner.
reading() { tr -d '\r' <"$(dos_file TIME.TXT)" | sed -n "s/^$1 \([0-9:.]*\) .*/\1/p"; }
before=$(reading before)
after=$(reading after)
[[ $before == 23:59:5[6-9].* ]] || fail "the clock was not set just before midnight: '$before'"
[[ $after =~ ^00:00:([0-9][0-9])\.([0-9][0-9])$ ]] || fail "the run did not end just after midnight: '$after'"
after_hundredths=$((10#${BASH_REMATCH[1]} * 100 + 10#${BASH_REMATCH[2]}))
((after_hundredths >= 1600 && after_hundredths < 3000)) ||
    fail "the run did not last four full cycles across midnight: it ended at $after"

"$TRELLMOD_BINARY_DIR/trellmod" --exit-status=dos --clock=virtual --start-time=23:59:57.00 --keys=y \
    --line-format=9600:8N1 --com1=sim:silent 1 >"$DOS_WORK/linux.out" </dev/null ||
    fail "the Linux program failed"
cmp -s "$(dos_file MIDNIGHT.OUT)" "$DOS_WORK/linux.out" || {
    diff <(cat -A "$DOS_WORK/linux.out") <(cat -A "$(dos_file MIDNIGHT.OUT)") | head -20 >&2
    fail "TRELLMOD.COM's output differs from the Linux program's"
}
[ "$(tr -d '\r' <"$(dos_file MIDNIGHT.OUT)" | grep -c -x '<timeout>')" = 4 ] || fail "not four timeouts"
tail -c 44 "$(dos_file MIDNIGHT.OUT)" | cmp -s - <(printf 'modem is not responding! Process aborted\r\n\r\n') ||
    fail "no not-responding ending"
echo "a run across midnight ends after four timeouts: $before to $after"
