#!/bin/bash
# trellmod through Debian's ser2net over RFC 2217. A tap (socat -x) between trellmod and
# ser2net records both directions of the Telnet stream.
#  1. ser2net exports a pty with trellmod-modem on its far end: the option is negotiated and
#     data crosses both ways, an 0xFF from the modem doubled on the wire and single at the PC.
#  2. ser2net's connector speaks RFC 2217 to trellmod-modem --rfc2217: every DTR and RTS change
#     of the run is acknowledged by ser2net, and the DTR pulse reaches the modem.

. "$(dirname "$0")/../support/real_lines.sh"
needs ser2net socat python3 timeout

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_listening PORT: waits up to 5 s until something listens on 127.0.0.1:PORT.
wait_listening() {
    local hex i
    hex=$(printf '%04X' "$1")
    for i in $(seq 50); do
        grep -q -E "^ *[0-9]+: 0100007F:$hex [0-9A-F:]+ 0A " /proc/net/tcp && return 0
        sleep 0.1
    done
    return 1
}

# start_ser2net NAME CONNECTOR: ser2net with an RFC 2217 accepter; sets S2N_PORT.
start_ser2net() {
    S2N_PORT=$(free_port)
    cat >"$WORK/$1.yaml" <<EOF
connection: &$1
  accepter: telnet(rfc2217),tcp,127.0.0.1,$S2N_PORT
  connector: $2
EOF
    # -u: ser2net's own UUCP locks would go to the system's lock directory.
    ser2net -n -u -P "$WORK/$1.ser2net.pid" -c "$WORK/$1.yaml" >"$WORK/$1.ser2net.log" 2>&1 &
    STARTED_PIDS+=("$!")
    S2N_PID=$!
    wait_listening "$S2N_PORT"
}

# start_tap NAME PORT: a recording relay to PORT; sets TAP_PORT.
start_tap() {
    TAP_PORT=$(free_port)
    socat -x "TCP-LISTEN:$TAP_PORT,bind=127.0.0.1,reuseaddr" "TCP:127.0.0.1:$2" \
        2>"$WORK/$1.tap" &
    STARTED_PIDS+=("$!")
    wait_listening "$TAP_PORT"
}

# wire NAME '>'|'<': the bytes the tap saw from trellmod (>) or from ser2net (<), as
# " xx xx ..." with a blank before each byte.
wire() {
    awk -v way="$2" '/^[<>]/ { on = ($1 == way) } /^ / && on { printf "%s", $0 }' "$WORK/$1.tap" |
        tr -s ' '
}

# controls TEXT COMMAND: the values of the COM-PORT subnegotiations COMMAND (hex) in TEXT.
controls() {
    grep -o -E " ff fa 2c $2 [0-9a-f]{2} ff f0" <<<"$1" | awk '{ print $5 }' | tr '\n' ' '
}

# --- 1. ser2net exporting a pty ------------------------------------------------------------
cat >"$WORK/iac.script" <<'EOF'
# A modem whose first answer holds an 0xFF, which Telnet must escape.
after-tx "AT&f\r" wait 0.005 send "\r\nO\xffK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.005 send "\r\nOK\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.005 send "\r\nOK\r\n"
EOF
start_modem pty --modem="sim:script=$WORK/iac.script" --pty
check "trellmod-modem made a pty" [ -e "$MODEM_LINE" ]
start_ser2net pty "serialdev,$MODEM_LINE,19200n81,local" || fail "ser2net does not listen"
start_tap pty "$S2N_PORT" || fail "the tap does not listen"
run_trellmod pty --keys=y --trace="$WORK/pty.trace" --com1="rfc2217:127.0.0.1:$TAP_PORT" 1
check "the run through ser2net succeeds" \
    eval '[ "$RC" -eq 0 ] && grep -q -F "modem setup successful!" "$WORK/pty.out"'
to_server=$(wire pty '>')
to_client=$(wire pty '<')
check "trellmod offers the COM-PORT option" grep -q -F " ff fb 2c" <<<"$to_server"
check "ser2net takes it up" grep -q -F " ff fd 2c" <<<"$to_client"
check "the commands cross as they are" \
    grep -q -F " 41 54 26 66 0d" <<<"$(tr -d '\n' <<<"$to_server")"
check "the modem's 0xFF is doubled on the wire" grep -q -F " 4f ff ff 4b" <<<"$to_client"
received=$(awk '$3 == "rx" { printf " %s", $4 }' "$WORK/pty.trace")
check "the PC receives it as one byte between the O and the K" grep -q -F " 4F FF 4B" <<<"$received"
check "only one 0xFF reaches the PC" [ "$(grep -o -F " FF" <<<"$received" | wc -l)" -eq 1 ]
check "the reset cycle's DTR drop and raise go to ser2net" \
    grep -q -E "09 08" <<<"$(controls "$to_server" 05)"
# A pty has no modem-control lines, so ser2net cannot carry the change out and confirms none;
# trellmod says so after the run. The second run below shows the acknowledgements.
echo "on the pty: trellmod sent SET-CONTROL $(controls "$to_server" 05)," \
    "ser2net answered $(controls "$to_client" 69)"
check "unconfirmed DTR and RTS changes are said after the run" \
    grep -q -F "did not confirm" "$WORK/pty.err"
stop "$S2N_PID"
stop "$MODEM_PID"

# --- 2. ser2net's RFC 2217 connector to trellmod-modem --rfc2217 ----------------------------
start_modem net --trace="$WORK/net.modem.trace" --listen=127.0.0.1:0 --rfc2217
start_ser2net net "telnet(rfc2217),tcp,${MODEM_LINE%:*},${MODEM_LINE##*:}" ||
    fail "ser2net does not listen"
start_tap net "$S2N_PORT" || fail "the tap does not listen"
run_trellmod net --keys=y --com1="rfc2217:127.0.0.1:$TAP_PORT" 1
check "the run through ser2net to the network modem succeeds" \
    eval '[ "$RC" -eq 0 ] && grep -q -F "modem setup successful!" "$WORK/net.out"'
sent=$(controls "$(wire net '>')" 05)
acked=$(controls "$(wire net '<')" 69)
echo "trellmod sent SET-CONTROL $sent; ser2net acknowledged $acked"
check "ser2net acknowledges every DTR and RTS change, in order" \
    eval '[ -n "$sent" ] && [ "$sent" = "$acked" ]'
check "the reset cycle drops and raises DTR" grep -q -E "09 08" <<<"$sent"
check "trellmod found nothing amiss with the acknowledgements" \
    eval '! grep -q -E "SET-CONTROL|did not confirm" "$WORK/net.err"'
dtr_off=$(awk '$3 == "dtr" && $4 == "0" { print $1; exit }' "$WORK/net.modem.trace")
dtr_on=$(awk -v after="${dtr_off:-0}" '$3 == "dtr" && $4 == "1" && $1 > after { print $1; exit }' \
    "$WORK/net.modem.trace")
echo "at the modem: DTR off at ${dtr_off:-?} s, on at ${dtr_on:-?} s"
# The DOS clock's tick can end the 200 ms up to 65 ms early (see real_line_test.sh).
check "the DTR pulse reaches the modem across the network" \
    awk -v off="${dtr_off:-0}" -v on="${dtr_on:-0}" 'BEGIN { exit !(off > 0 && on - off >= 0.135) }'

finish
