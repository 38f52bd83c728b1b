#!/bin/bash
# trellmod in a real terminal (tmux): a terminal narrower than the screen shows every line
# whole, wrapped, also after the terminal is narrowed under a running program; every screen
# and line the program showed reaches the terminal, also the banner that --yes answers at
# once and a flood faster than the screen is drawn; TERM=dumb gets plain text and no control
# sequence at all. Waits are bounded: a screen is awaited for at
# most 20 seconds.
set -u
. "$(dirname "$0")/../support/tmux.sh" || exit 1
tmux_setup tmux
BIN="${TRELLMOD_BINARY_DIR:?}/trellmod"

# wait_for SESSION TEXT: waits until the pane shows TEXT.
wait_for() { wait_for_pane "$1" -F "$2" 200; }

# start SESSION WIDTH COMMAND...: a terminal of WIDTH x 40 that runs the command once the
# file $WORK/SESSION.go exists (so its raw output can be captured from the first byte),
# then says its exit code.
start() {
    local name=$1 width=$2
    shift 2
    printf '%q ' "$@" >"$WORK/$name.cmd"
    tmux_ new-session -d -s "$name" -x "$width" -y 40 \
        "while [ ! -e '$WORK/$name.go' ]; do sleep 0.05; done; $(cat "$WORK/$name.cmd"); echo EXIT=\$?; sleep 600"
    tmux_ pipe-pane -t "$name" -o "cat >>'$WORK/$name.raw'"
    touch "$WORK/$name.go"
}

# row_pair FILE FIRST SECOND: FILE has a row that is FIRST and, right below it, SECOND.
row_pair() { grep -A1 -x -F -- "$2" "$1" | sed -n 2p | grep -q -x -F -- "$3"; }

advice="Change the initialization string for your terminal program to ATZ"

# --- A 50-column terminal wraps the lines the program draws --------------------------------
start narrow 50 env TERM=xterm "$BIN" --clock=virtual --com1=sim --keys=x 1
check "the narrow run ends" wait_for narrow "EXIT=0"
tmux_ capture-pane -p -t narrow >"$WORK/narrow.screen"
check "the advice's first 50 columns on one row, the rest on the next" \
    row_pair "$WORK/narrow.screen" "${advice:0:50}" "${advice:50}"

# --- Narrowed while the program waits at its prompt: drawn again, wrapped -------------------
banner="Be sure that your dipswitches are set as indicated below:"
start resized 80 env TERM=xterm "$BIN" --com1=sim --com2=none 1
check "the prompt is shown" wait_for resized "Press any key to continue or Q to Quit ?"
tmux_ resize-window -t resized -x 40
check "the banner's line is drawn again in two rows" wait_for resized "${banner:40}"
tmux_ capture-pane -p -t resized >"$WORK/resized.screen"
check "the banner's first 40 columns on the row above" \
    row_pair "$WORK/resized.screen" "${banner:0:40}" "${banner:40}"
tmux_ send-keys -t resized q
check "q still ends the run, with quit's code" wait_for resized "EXIT=14"

# --- No keys can come (no controlling terminal, input from /dev/null) while the output is the
# terminal, as a script started from it runs: the prompt whole, then the message --------------
start nokey 80 env TERM=xterm sh -c "exec setsid -w '$BIN' --clock=virtual --com1=sim --com2=none 1 </dev/null"
check "the run without keys ends with no-key's code" wait_for nokey "EXIT=3"
tmux_ capture-pane -p -t nokey >"$WORK/nokey.screen"
# prompt_then_message FILE: the prompt's row whole, and below it the message, on a row of its own.
prompt_then_message() {
    grep -A1 -F -- "Press any key to continue or Q to Quit ?" "$1" | sed -n 2p |
        grep -q -- "^trellmod: the program waits for a key that cannot come" &&
        grep -q -F -- "answer its prompt with --yes" "$1"
}
check "the launcher's message stands on its own row below the prompt, saying how to answer" \
    prompt_then_message "$WORK/nokey.screen"

# --- Every screen reaches the terminal, even one the program leaves at once -----------------
# history SESSION: all the pane shows and holds in its history.
history() { tmux_ capture-pane -p -S - -t "$1"; }
# has_rows FILE ROW...: FILE has the rows, one right below the other.
has_rows() {
    local file=$1 first=$2
    shift 2
    local IFS=$'\n'
    grep -x -F -A$# -- "$first" "$file" | sed -n 2,$(($# + 1))p | diff -q - <(echo "$*") >/dev/null
}
# With --yes the banner is answered at once and cleared; the DIP switches stay in the history,
# on either clock, as they do when a key is typed at the prompt (make demo's command line).
dip_switches_in_history() {
    history "$1" >"$WORK/$1.history"
    has_rows "$WORK/$1.history" "$banner" "" \
        "1   2   3   4   5   6   7   8   9   10" \
        "--  --  --  --  --  --  --  --  --  --" \
        "UP  UP  DN  DN  DN  UP  UP  DN  UP  UP"
}
for clock in virtual real; do
    start "yes-$clock" 80 env TERM=xterm "$BIN" --clock=$clock --yes --com1=sim --com2=none 1
    check "the --yes run on the $clock clock ends" wait_for "yes-$clock" "EXIT=0"
    check "the DIP switches reached the terminal with --yes on the $clock clock" \
        dip_switches_in_history "yes-$clock"
done
start typed 80 env TERM=xterm "$BIN" --com1=sim 1
check "the typed run's prompt is shown" wait_for typed "Press any key to continue or Q to Quit ?"
tmux_ send-keys -t typed x
check "the typed run ends" wait_for typed "EXIT=0"
check "the DIP switches stayed in the history after a typed key" dip_switches_in_history typed
check "the run's last screen follows them" grep -q -x -F "modem setup successful!" "$WORK/typed.history"
# A flood of lines, received faster than the screen is drawn, passes through the terminal line
# by line: each one is in the history.
flood=$(for i in $(seq -w 0 199); do printf 'flood %s\\r\\n' "$i"; done)
cat >"$WORK/flood.script" <<SCRIPT
after-tx "AT&f\r" wait 0.01 send "\r\n$flood\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\nOK\r\n"
SCRIPT
start flood 80 env TERM=xterm "$BIN" --clock=virtual --yes --line-format=115200 \
    --com1="sim:script=$WORK/flood.script" --com2=none 1
check "the flood run ends" wait_for flood "EXIT=0"
history flood >"$WORK/flood.history"
missing_flood_lines() {
    local i
    for i in $(seq -w 0 199); do grep -q -x -F "flood $i" "$WORK/flood.history" || echo "$i"; done
}
check "every line of the flood reached the terminal" [ -z "$(missing_flood_lines)" ]

# --- TERM=dumb: plain text only --------------------------------------------------------------
# On the real clock, so the prompt stands while its key is awaited.
start dumb 80 env TERM=dumb "$BIN" --com1=sim --com2=none --keys=x@0.5 1
check "the dumb run ends" wait_for dumb "EXIT=0"
check "the dumb terminal saw the prompt" grep -q -F "Press any key to continue or Q to Quit ?" "$WORK/dumb.raw"
check "the dumb terminal saw the ending" grep -q -F "modem setup successful!" "$WORK/dumb.raw"
no_escape() { ! grep -q $'\x1b' "$1"; }
check "no escape byte reached the dumb terminal" no_escape "$WORK/dumb.raw"

[ "$FAILED" -eq 0 ] || exit 1
echo "all terminal checks passed"
