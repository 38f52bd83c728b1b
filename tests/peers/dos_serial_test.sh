#!/usr/bin/env bash
# TRELLMOD.COM in DOSBox against trellmod-modem through DOSBox's null-modem port: a modem
# that never answers, a line that rings after every reset cycle, and a flood. Each run's
# redirected output must be byte for byte what the Linux program writes for the same line.
. "$(dirname "$0")/../support/dosbox.sh" || exit 1
dos_setup

# Runs TRELLMOD 1 in DOSBox with COM1 on trellmod-modem --modem=LINE, after the DOS commands
# given as SETUP, and the Linux program on the same line; fails unless both write the same.
#   compare_with_linux NAME LINE LINE_FORMAT SETUP
compare_with_linux() {
    local name=$1 line=$2 format=$3 setup=$4
    start_modem "$line"
    rm -f "$(dos_file CODES.TXT)"
    dos_run "nullmodem server:127.0.0.1 port:$MODEM_PORT transparent:1" disabled <<DOS
$setup
KEYS Y
TRELLMOD 1 > $name.OUT
$(dos_exit_zero "$name")
DOS
    expect_exit_zero "$name"
    "$TRELLMOD_BINARY_DIR/trellmod" --exit-status=dos --clock=virtual --keys=y --line-format="$format" \
        --com1="$line" 1 >"$DOS_WORK/$name.linux" </dev/null || fail "$name: the Linux program failed"
    cmp -s "$(dos_file "$name.OUT")" "$DOS_WORK/$name.linux" || {
        diff <(cat -A "$DOS_WORK/$name.linux") <(cat -A "$(dos_file "$name.OUT")") | head -20 >&2
        fail "$name: TRELLMOD.COM's output differs from the Linux program's"
    }
}

count_lines() { tr -d '\r' <"$(dos_file "$1")" | grep -c -x -- "$2"; }

# A silent modem: four reset cycles, each followed by "<timeout>", then the not-responding
# ending.
compare_with_linux SILENT sim:silent 9600:8N1 ""
[ "$(count_lines SILENT.OUT '<timeout>')" = 4 ] || fail "SILENT: not four timeouts"
tail -c 44 "$(dos_file SILENT.OUT)" | cmp -s - <(printf 'modem is not responding! Process aborted\r\n\r\n') ||
    fail "SILENT: no not-responding ending"

# A line that rings after every cycle's "OK": each RING starts the next cycle at once, so the
# run ends after four cycles without a single timeout.
cat >"$DOS_WORK/ring.script" <<'SCRIPT'
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\nOK\r\n" wait 0.1 send "\r\nRING\r\n"
SCRIPT
compare_with_linux RING "sim:script=$DOS_WORK/ring.script" 9600:8N1 ""
[ "$(count_lines RING.OUT 'RING')" = 4 ] || fail "RING: not four RING lines"
[ "$(count_lines RING.OUT '<timeout>')" = 0 ] || fail "RING: a timeout where RING should trigger"

# At 115200 bps, the fastest DOSBox's UART runs: a burst during the reset cycle that fills the
# receive ring to exactly 3000 bytes, echoed whole by the next drain, then a flood of 12160
# bytes while the wait loop drains, then "OK". The burst's last line is no "OK", so the run
# goes on to the flood.
pattern='0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n'
cat >"$DOS_WORK/flood.script" <<SCRIPT
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n" send "$pattern" *46 send "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\n" wait 0.6 send "$pattern" *190 send "\r\nOK\r\n"
SCRIPT
compare_with_linux FLOOD "sim:script=$DOS_WORK/flood.script" 115200:8N1 "POKE 3FB=83 3F8=01 3F9=00 3FB=03"
[ "$(count_lines FLOOD.OUT '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz')" = 236 ] ||
    fail "FLOOD: pattern lines lost"
echo "DOS program runs against trellmod-modem as expected"
