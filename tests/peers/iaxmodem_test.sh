#!/bin/bash
# trellmod against a third-party AT interpreter that needs no hardware: Debian's iaxmodem,
# run with a configuration in a temporary folder, no registration and no telephony peer.
# Its interpreter takes X0-X4 only, so it answers the setup's three commands OK, ERROR, OK
# (E0 has taken effect before the X7 that fails, so the third line is not echoed). The last
# complete line after the reset cycle is then "OK": one cycle, and the success ending.

. "$(dirname "$0")/../support/real_lines.sh"
needs iaxmodem python3 timeout

# iaxmodem reads its configuration from /etc/iaxmodem/NAME; a relative NAME reaches our own.
[ -d /etc/iaxmodem ] || { echo "SKIP: iaxmodem's /etc/iaxmodem is missing"; exit 77; }

port=$(python3 -c 'import socket; s = socket.socket(type=socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/iax.cfg" <<EOF
device      $WORK/ttyIAX
owner       $(id -un):$(id -gn)
mode        660
port        $port
refresh     0
server      127.0.0.1
peername    iaxmodem
secret      password
codec       slinear
EOF
iaxmodem "../..$WORK/iax.cfg" >"$WORK/iaxmodem.log" 2>&1 &
STARTED_PIDS+=("$!")
iax_pid=$!
wait_for_path "$WORK/ttyIAX" || fail "iaxmodem made no pty: $(cat "$WORK/iaxmodem.log")"

run_trellmod iax --keys=y --com1="$WORK/ttyIAX" 1
check "the run exits 0" [ "$RC" -eq 0 ]
check "one reset cycle runs" [ "$(count "Resetting modem" "$WORK/iax.out")" -eq 1 ]
check "no response timeout is reached" [ "$(count "<timeout>" "$WORK/iax.out")" -eq 0 ]

# What follows the cycle's last command line: iaxmodem's answers as the next pass echoes
# them, then the success ending.
expected=$(printf '%s\n' "AT&f" "OK" "ATS7=60E0M0X7" "ERROR" "" "OK" "" "modem setup successful!" \
    "" "Change the initialization string for your terminal program to ATZ")
seen=$(tr -d '\r' <"$WORK/iax.out" | sed -n '/^AT&H3&R2&S1&B1&K0&W$/,$p' | tail -n +2)
echo "iaxmodem's answers and the ending, as trellmod wrote them:"
sed 's/^/    | /' <<<"$seen"
check "OK, ERROR, OK are echoed and the last line OK ends the run in success" \
    [ "$seen" = "$expected" ]
stop "$iax_pid"

finish
