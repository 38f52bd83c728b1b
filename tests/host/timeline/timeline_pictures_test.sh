#!/usr/bin/env bash
# trellmod-trace's pictures, checked against the traces they came from: a table of runs on the
# virtual clock (success, not responding, ERROR answers, RING, Esc, a 115200 flood that fills
# the receive ring, a line that dies) and a bank of three; and trellmod --timeline's, for a run
# and for a bank. Each picture is parsed as XML and
# its lanes, boxes, labels, cycles, waits, losses and outcome compared with the trace by
# tests/support/timeline_check.py; the success picture is rendered with rsvg-convert and the
# PNG checked. A trace that is cut short, garbled or of an older format is refused with its
# line number and leaves no picture, not even half of one.
set -u
: "${TRELLMOD_SOURCE_DIR:?}" "${TRELLMOD_BINARY_DIR:?}"
command -v python3 >/dev/null 2>&1 || { echo "python3 not installed"; exit 77; }
command -v rsvg-convert >/dev/null 2>&1 || { echo "rsvg-convert (librsvg2-bin) not installed"; exit 77; }

# The runs are drawn, whatever their outcome: the DOS program's own exit code (0) ends each.
trellmod() { "$TRELLMOD_BINARY_DIR/trellmod" --exit-status=dos "$@"; }
TRACE="$TRELLMOD_BINARY_DIR/trellmod-trace"
CHECK="$TRELLMOD_SOURCE_DIR/tests/support/timeline_check.py"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Scripts for what the simulated modem's profiles do not do.
cat >"$WORK/ring.script" <<'EOF'
after-tx "AT&f\r" send "\r\nOK\r\n"
after-tx "X7\r" send "\r\nOK\r\n"
after-tx "&W\r" send "\r\nBUSY\r\n"
at 3.0 send "\r\nRING\r\n"
EOF
cat >"$WORK/flood.script" <<'EOF'
echo
after-tx "AT&f\r" send "\r\nOK\r\n"
after-tx "X7\r" send "\r\nOK\r\n"
after-tx "&W\r" send "\r\nOK\r\n" send "x" *8000 send "\r\nOK\r\n"
EOF

# run NAME ARGS...: a run on the virtual clock with its trace and result in $WORK/NAME.*.
run() {
    local name=$1
    shift
    trellmod --clock=virtual --start-time=00:00:00 --trace="$WORK/$name.trace" \
        --result="$WORK/$name.json" "$@" >"$WORK/$name.out" 2>&1
}

outcome_of() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["outcome"])' "$1"; }

# The table: name, the run's arguments, and how each of its waits ended.
while IFS='|' read -r name waits args; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2086
    run "$name" $args
    outcome=$(outcome_of "$WORK/$name.json")
    "$TRACE" "$WORK/$name.trace" -o "$WORK/$name.svg" || { fail "$name: trellmod-trace failed"; continue; }
    python3 "$CHECK" line "$WORK/$name.trace" "$WORK/$name.svg" "$outcome" "$waits" || fail "$name: the picture"
    summary=$("$TRACE" --summary "$WORK/$name.trace") || fail "$name: --summary failed"
    grep -q "^outcome: ${outcome//-/ } after" <<<"$summary" || fail "$name: the summary's outcome: $summary"
done <<EOF
success|OK|--yes --com1=sim 1
silent|timeout,timeout,timeout,timeout|--yes --com1=sim:silent 1
error|timeout,timeout,timeout,timeout|--yes --com1=sim:reject 1
ring|RING,timeout,timeout,timeout|--yes --com1=sim:script=$WORK/ring.script 1
esc|Esc|--keys=enter,esc@3 --com1=sim:silent 1
flood|OK|--yes --line-format=115200 --com1=sim:script=$WORK/flood.script 1
EOF

# The outcomes the table's runs must have reached for the pictures to show them.
for expected in success:success silent:not-responding error:modem-error esc:user-abort; do
    [ "$(outcome_of "$WORK/${expected%%:*}.json")" = "${expected#*:}" ] ||
        fail "${expected%%:*}: the run ended in $(outcome_of "$WORK/${expected%%:*}.json")"
done
# The success run's summary: its commands and answers with their times, the cycle, the wait.
summary=$("$TRACE" --summary "$WORK/success.trace")
for line in '^ +0\.659625 s  > AT&f␍$' '^ +0\.668271 s  < OK␍␊$' '^ +0\.164776 s  cycle 1$' \
    '^ +0\.164776 s  DTR off for 0\.220 s$' '^ +1\.758133 s  > AT&H3&R2&S1&B1&K0&W␍$' \
    '^ +[0-9.]+ s  wait 0\.[0-9]+ s, ended by OK$' '^ +2\.416717 s  close the port$'; do
    grep -qE "$line" <<<"$summary" || fail "the success summary lacks /$line/: $summary"
done
grep -q '(3\.[0-9]* s with nothing on the line)' < <("$TRACE" --summary "$WORK/silent.trace") ||
    fail "the not-responding summary names no gap"
grep -q " com1 lost ring 78$" "$WORK/flood.trace" || fail "flood: the trace marks no byte lost to a full ring"
grep -q 'class="run rx"[^>]*data-label="xxxxxxxxxxxxxxxx… [0-9,]* bytes"' "$WORK/flood.svg" ||
    fail "flood: the long run is not shortened with its count"

# A line that dies: a TCP peer that answers the first command and hangs up.
python3 - "$WORK/port" <<'EOF' &
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(1)
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
server.settimeout(20)
peer, _ = server.accept()
data = b""
while b"\r" not in data:
    data += peer.recv(64)
peer.sendall(b"\r\nOK\r\n")
peer.close()
EOF
server=$!
for _ in $(seq 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
trellmod --yes --com1="tcp:127.0.0.1:$(cat "$WORK/port")" --trace="$WORK/lost.trace" \
    --result="$WORK/lost.json" 1 >"$WORK/lost.out" 2>&1
wait "$server"
if grep -q " lost line" "$WORK/lost.trace"; then
    "$TRACE" "$WORK/lost.trace" -o "$WORK/lost.svg" || fail "lost: trellmod-trace failed"
    python3 "$CHECK" line "$WORK/lost.trace" "$WORK/lost.svg" "$(outcome_of "$WORK/lost.json")" "line lost" ||
        fail "lost: the picture"
else
    fail "lost: the trace does not say that the line died"
fi

# A bank of three: one row each, on one page, in the order of the trace files' names.
mkdir "$WORK/bank"
trellmod --clock=virtual --start-time=00:00:00 --yes --trace="$WORK/bank" sim sim:silent sim:reject \
    >"$WORK/bank.out" 2>&1
"$TRACE" "$WORK/bank" -o "$WORK/bank.svg" || fail "bank: trellmod-trace failed"
python3 "$CHECK" bank "$WORK/bank.svg" success,modem-error,not-responding || fail "bank: the page"

# trellmod --timeline draws the same picture at the run's end, its title naming the line and
# the start time, its outcome the run's own; without --trace its trace is a temporary file,
# gone after the run.
mkdir "$WORK/tmp"
TMPDIR="$WORK/tmp" trellmod --clock=virtual --start-time=01:02:03.45 --yes --com1=sim \
    --trace="$WORK/own.trace" --timeline="$WORK/own.svg" 1 >/dev/null 2>&1 || fail "own: the run failed"
python3 "$CHECK" line "$WORK/own.trace" "$WORK/own.svg" success OK || fail "own: the picture"
grep -qF 'class="title" font-size="15" font-weight="bold">com1 · sim · 19200 8N1 · started 01:02:03.45 · success · 2.417 s<' \
    "$WORK/own.svg" || fail "own: the title"
TMPDIR="$WORK/tmp" trellmod --clock=virtual --yes --com1=sim:reject --timeline="$WORK/reject.svg" 1 \
    >/dev/null 2>&1 || fail "reject: the run failed"
grep -q 'class="outcome" data-outcome="modem-error"' "$WORK/reject.svg" || fail "reject: the outcome"
[ -z "$(ls -A "$WORK/tmp")" ] || fail "a temporary trace was left: $(ls -A "$WORK/tmp")"

# In a bank --timeline names a folder: a picture for each line, and bank.svg with a row for
# each in the bank's order.
trellmod --clock=virtual --start-time=00:00:00 --yes --trace="$WORK/traces" --timeline="$WORK/pictures" \
    sim:silent sim sim:reject >"$WORK/pictures.out" 2>&1
python3 "$CHECK" bank "$WORK/pictures/bank.svg" not-responding,success,modem-error || fail "bank --timeline: the page"
while IFS='|' read -r name outcome waits; do
    python3 "$CHECK" line "$WORK/traces/$name.trace" "$WORK/pictures/$name.svg" "$outcome" "$waits" ||
        fail "bank --timeline: $name.svg"
done <<EOF
sim_silent|not-responding|timeout,timeout,timeout,timeout
sim|success|OK
sim_reject|modem-error|timeout,timeout,timeout,timeout
EOF

# The success picture on screen: rendered, not blank, its lanes where the SVG puts them.
rsvg-convert "$WORK/success.svg" -o "$WORK/success.png" || fail "rsvg-convert cannot render the picture"
python3 "$CHECK" render "$WORK/success.svg" "$WORK/success.png" || fail "the rendered picture"

# Traces that cannot be drawn: the message names the file and the line, and no picture is
# left, neither at its place nor half-written beside it.
head -c -1 "$WORK/success.trace" >"$WORK/cut.trace"
cut_line=$(wc -l <"$WORK/success.trace")
sed '1d' "$WORK/success.trace" >"$WORK/old.trace"
sed '5s/^/    0.054925 com1 tz 41\n/' "$WORK/success.trace" >"$WORK/garbled.trace"
sed '1s/2$/3/' "$WORK/success.trace" >"$WORK/newer.trace"
while IFS='|' read -r name line words; do
    [ -n "$name" ] || continue
    echo stale >"$WORK/$name.svg"
    message=$("$TRACE" "$WORK/$name.trace" -o "$WORK/$name.svg" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "$name: exit code $status, not 1"
    grep -qF "trellmod-trace: $WORK/$name.trace:$line: $words" <<<"$message" ||
        fail "$name: the message: $message"
    [ "$(cat "$WORK/$name.svg")" = stale ] || fail "$name: the old picture was touched"
    ls "$WORK/$name.svg".* >/dev/null 2>&1 && fail "$name: a temporary picture was left"
done <<EOF
cut|$cut_line|the trace is cut short
old|1|a trace from an older trellmod
garbled|5|no event is called "tz"
newer|1|a trace of format 3
EOF

# A picture that cannot be written: said, and nothing is left behind.
message=$("$TRACE" "$WORK/success.trace" -o "$WORK/no/such/folder/p.svg" 2>&1) && fail "an unwritable picture succeeded"
grep -q "^trellmod-trace: cannot create a file in $WORK/no/such/folder" <<<"$message" || fail "unwritable: $message"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all timeline pictures match their traces"
