#!/usr/bin/env bash
# The test DOS (tools/minidos) that the other QEMU tests stand on, checked where its answers
# are its own rather than the program's: exit codes, a missing program, the command tail,
# appending to a file it created, MODE's formats, and the time of day computed from the BIOS
# tick count.
. "$(dirname "$0")/../support/qemu.sh" || exit 1
qemu_setup

# KEYS stores one key per argument and exits 1 when the BIOS's buffer (15 keys) is full.
# The machine's clock is set an hour before the hour where SeaBIOS's count goes wrong (below).
run_began=${EPOCHREALTIME/./}
qemu_run dos --cpu 486 --rtc-base 2026-12-24T20:50:00 <<'RUN'
KEYS a b
KEYS c d e f g h i j k l m n o p q r s t
NOSUCH 1 2
REM nothing happens
PORTCHK A.TXT one
PORTCHK A.TXT two
MODE COM1:2400,E,7,2
MODE COM2:115200,N,8,1
PORTCHK A.TXT mode
MODE COM1:1234,N,8,1
DOSTIME TIME.TXT now
PORTCHK B.TXT    spaced    label
RUN
run_seconds=$(((${EPOCHREALTIME/./} - run_began + 999999) / 1000000))
expect_code dos 1 0
expect_code dos 2 1
expect_code dos 3 1
expect_code dos 4 0
expect_code dos 10 1
expect_code dos 11 0
grep -a -x -F 'Bad command or file name' "$(qemu_file dos SCREEN.5)" >/dev/null ||
    fail "no 'Bad command or file name' for a missing program"

# The second PORTCHK opened the file the first created and appended to it; MODE set
# LCR 1Eh (7 data bits, even parity, 2 stop bits) and 03h.
[ "$(tr -d '\r' <"$(qemu_file dos A.TXT)" | cut -d' ' -f1 | tr '\n' ' ')" = "one two mode " ] ||
    fail "A.TXT does not hold the three reports in order: $(cat -A "$(qemu_file dos A.TXT)")"
grep -a -q ' COM1=00,1E,.. COM2=00,03,.. ' "$(qemu_file dos A.TXT)" ||
    fail "MODE did not set the formats: $(grep -a mode "$(qemu_file dos A.TXT)")"
# The tail's words, however spaced, are the program's arguments.
grep -a -q '^spaced V0C=' "$(qemu_file dos B.TXT)" || fail "the command tail was not passed on"

# DOS's time is the BIOS tick count spread over the day (1573040 ticks, 8640000 hundredths);
# DOSTIME reads the count just before the call, so a tick may fall between the two. The BIOS
# set the count at boot from the machine's clock, which began at 20:50:00 and which it reads
# in whole seconds that need not begin with the run's: DOS's time lies between 20:50:00 and the
# run's length (whole seconds, rounded up) and one second more after it.
ticks_per_day=1573040
hundredths_per_day=8640000
read -r _ clock ticks _ <"$(qemu_file dos TIME.TXT)"
ticks=$((16#${ticks#ticks=}))
IFS=':.' read -r hh mm ss cc <<<"$clock"
hundredths=$(((10#$hh * 3600 + 10#$mm * 60 + 10#$ss) * 100 + 10#$cc))
from_ticks=$((ticks * hundredths_per_day / ticks_per_day))
[ "$hundredths" -ge "$from_ticks" ] && [ "$hundredths" -le $((from_ticks + 6)) ] ||
    fail "DOS time $clock is not the tick count $ticks ($from_ticks hundredths)"
set_hundredths=$(((20 * 3600 + 50 * 60) * 100))
[ "$hundredths" -ge "$set_hundredths" ] && [ "$hundredths" -le $((set_hundredths + (run_seconds + 1) * 100)) ] ||
    fail "DOS time $clock is not within $((run_seconds + 1)) s after the machine's set time 20:50:00"

# SeaBIOS's own fault, kept as a case so that a change of BIOS shows: from an RTC past
# 21:50:35 it sets a tick count that falls short by 2^32 / 3000 (1431655) ticks, the mark of
# a 32-bit product that overflows; from 22:00:00 DOS then reads about 00:09:25. When this
# fails, the BIOS reads its clock right at every hour.
run_began=${EPOCHREALTIME/./}
qemu_run late --cpu 486 --rtc-base 2026-12-24T22:00:00 <<'RUN'
DOSTIME TIME.TXT now
RUN
run_seconds=$(((${EPOCHREALTIME/./} - run_began + 999999) / 1000000))
read -r _ clock ticks _ <"$(qemu_file late TIME.TXT)"
ticks=$((16#${ticks#ticks=}))
set_ticks=$((22 * 3600 * 1193182 / 65536))
short=$((set_ticks - ticks))
[ "$short" -ge $((1431655 - run_seconds * 19)) ] && [ "$short" -le $((1431655 + 3)) ] ||
    fail "from an RTC of 22:00:00 the BIOS set the count $ticks (DOS time $clock), not about 1431655 ticks short of $set_ticks: SeaBIOS's clock fault has changed"
echo "The test DOS answers as DOS does"
