#!/bin/bash
# A far end that floods a tcp: and an rfc2217: line as fast as the connection takes: the
# program's memory stays bounded (the port takes the bytes at the line's own rate, the rest
# waits in the kernel and holds the far end back), nothing the line sent is counted lost, and
# a termination signal still leaves the whole trace. Memory only: no timing is asserted.

. "$(dirname "$0")/../support/real_lines.sh"
needs python3
PEER="$(dirname "$0")/../support/flood_peer.py"

# Several seconds of an unbounded queue took hundreds of megabytes; the bounded one a few.
most_rss_kb=65536
flood_seconds=3

for mode in tcp rfc2217; do
    python3 "$PEER" "$mode" $((flood_seconds + 10)) >"$WORK/$mode.peer" 2>"$WORK/$mode.sent" &
    peer=$!
    STARTED_PIDS+=("$peer")
    wait_for_line "$WORK/$mode.peer" || fail "$mode: the flooding peer did not start"
    port=$(head -n 1 "$WORK/$mode.peer")
    "${TRELLMOD[@]}" --yes --trace="$WORK/$mode.trace" --com1="$mode:127.0.0.1:$port" 1 \
        >"$WORK/$mode.out" 2>"$WORK/$mode.err" &
    run=$!
    STARTED_PIDS+=("$run")
    sleep "$flood_seconds"
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$run/status" 2>/dev/null)
    kill -TERM "$run"
    wait "$run"
    rc=$?
    echo "$mode: peak RSS ${peak:-?} kB after ${flood_seconds} s of flood"
    check "$mode: the flooded run's memory stays under $most_rss_kb kB" \
        [ "${peak:-999999999}" -lt "$most_rss_kb" ]
    check "$mode: the run ends on the signal" [ "$rc" -eq 143 ]
    check "$mode: the line's bytes reached the port" grep -q -F " rx 78 'x'" "$WORK/$mode.trace"
    # (The program's own receive ring may overflow in such a flood: that is the program's
    # loss, "lost ring" in the trace, not the port's.)
    check "$mode: the port lost nothing the line sent" \
        bash -c "! grep -q -e 'lost uart' -e 'an overrun' \"\$1\" \"\$2\"" \
        _ "$WORK/$mode.trace" "$WORK/$mode.err"
    check "$mode: the trace is whole up to the machine's switching off" \
        grep -q -E '^ +[0-9.]+ com1 close$' "$WORK/$mode.trace"
    stop "$peer"
done

finish
