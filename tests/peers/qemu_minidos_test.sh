#!/usr/bin/env bash
# The test DOS (tools/minidos) that the other QEMU tests stand on, checked where its answers
# are its own rather than the program's: exit codes, a missing program, the command tail,
# appending to a file it created, MODE's formats, and the time of day computed from the BIOS
# tick count.
. "$(dirname "$0")/../support/qemu.sh" || exit 1
qemu_setup

# KEYS stores one key per argument and exits 1 when the BIOS's buffer (15 keys) is full.
qemu_run dos --cpu 486 <<'RUN'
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
# set the count from QEMU's clock, which runs on UTC: it is the host's time to 5 s.
read -r _ clock ticks _ <"$(qemu_file dos TIME.TXT)"
ticks=$((16#${ticks#ticks=}))
IFS=':.' read -r hh mm ss cc <<<"$clock"
hundredths=$(((10#$hh * 3600 + 10#$mm * 60 + 10#$ss) * 100 + 10#$cc))
from_ticks=$((ticks * 8640000 / 1573040))
[ "$hundredths" -ge "$from_ticks" ] && [ "$hundredths" -le $((from_ticks + 6)) ] ||
    fail "DOS time $clock is not the tick count $ticks ($from_ticks hundredths)"
host=$(date -u +%s)
host_hundredths=$(((host % 86400) * 100))
difference=$((hundredths - host_hundredths))
[ "${difference#-}" -le 500 ] || [ "${difference#-}" -ge $((8640000 - 500)) ] ||
    fail "DOS time $clock is not the host's UTC time $(date -u +%T)"
echo "The test DOS answers as DOS does"
