#!/bin/bash
# trellmod in a real terminal (tmux): a terminal narrower than the screen shows every line
# whole, wrapped, also after the terminal is narrowed under a running program; TERM=dumb gets
# plain text and no control sequence at all. Waits are bounded: a screen is awaited for at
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
check "q still ends the run" wait_for resized "EXIT=0"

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
