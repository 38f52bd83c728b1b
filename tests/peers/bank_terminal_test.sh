#!/bin/bash
# A bank in a real terminal (tmux): the banner once (also with --yes, which answers it at
# once), one key for every line, then one status row per line updated in place (phase, cycle
# and command, the last answer, the outcome and time), the summary below the rows, and Ctrl-C
# ending every run. Real clock; every wait is bounded (at most 40 seconds for a screen).
set -u
. "$(dirname "$0")/../support/tmux.sh" || exit 1
tmux_setup bank-tmux
BIN="${TRELLMOD_BINARY_DIR:?}/trellmod"

# wait_for SESSION PATTERN: waits until the pane shows a line matching the extended regex.
wait_for() { wait_for_pane "$1" -E "$2" 400; }

# start SESSION COMMAND...: a 100 x 40 terminal that runs the command, then says its exit code.
start() {
    local name=$1
    shift
    tmux_ new-session -d -s "$name" -x 100 -y 40 "$(printf '%q ' "$@"); echo EXIT=\$?; sleep 600"
}

# rows SESSION PATTERN: how many rows of the pane match the extended regex.
rows() { tmux_ capture-pane -p -t "$1" | grep -c -E -- "$2"; }

export TRELLMOD_LOCK_DIR=$WORK/locks
mkdir -p "$TRELLMOD_LOCK_DIR"

# --- Progress rows, updated in place --------------------------------------------------------
start rows env TERM=xterm "$BIN" sim sim:silent
check "the banner's prompt is shown once" wait_for rows "Press any key to continue or Q to Quit \?"
check "one banner" [ "$(rows rows "TRELLMOD V1.0")" -eq 1 ]
tmux_ send-keys -t rows x
check "the good line's row shows its outcome and time" \
    wait_for rows "^sim +success in 2\.[0-9] s +last: OK$"
check "the silent line's row shows its cycle and command" \
    wait_for rows "^sim:silent +cycle [2-4] of 4: AT"
check "each line has one row, updated in place" \
    eval '[ "$(rows rows "^sim ")" -eq 1 ] && [ "$(rows rows "^sim:silent ")" -eq 1 ]'
check "the silent line's row ends in its outcome" \
    wait_for rows "^sim:silent +not-responding in 21\.[0-9] s"
check "the bank ends with its worst line's code, not-responding's" wait_for rows "^EXIT=10$"
check "the summary follows the rows" \
    wait_for rows "^sim:silent +not-responding +4 +- +21\.[0-9] s"
check "the summary has its header" wait_for rows "^line +outcome +cycles +last response +duration +notices$"

# --- --yes: the banner is answered at once; its DIP switches stay in the history -------------
start yes env TERM=xterm "$BIN" --yes sim sim:v250
check "the --yes bank ends" wait_for yes "^EXIT=0$"
tmux_ capture-pane -p -S - -t yes >"$WORK/yes.history"
check "the gate's DIP switches reached the terminal" \
    grep -q -x -F "UP  UP  DN  DN  DN  UP  UP  DN  UP  UP" "$WORK/yes.history"
check "one banner with --yes" [ "$(grep -c -F "TRELLMOD V1.0" "$WORK/yes.history")" -eq 1 ]
check "the lines' rows follow it" grep -q -E "^sim:v250 +success in 2\.[0-9] s" "$WORK/yes.history"

# --- More lines than the terminal has rows: a window of rows and a summary row -------------
tmux_ new-session -d -s many -x 100 -y 12 \
    "env TERM=xterm $(printf '%q ' "$BIN") --yes $(printf 'sim %.0s' {1..15}); echo EXIT=\$?; sleep 600"
check "ten rows and the summary of the five lines without one" \
    wait_for many "^and 5 more: 5 (under way|success)$"
check "the window's rows are the first lines' rows" wait_for many "^sim \(10\) +(success|cycle)"
check "the bank of fifteen ends" wait_for many "^EXIT=0$"
tmux_ capture-pane -p -S - -t many >"$WORK/many.history"
check "the summary has all fifteen" [ "$(grep -c -E "^sim( \([0-9]+\))? +success +1 " "$WORK/many.history")" -eq 15 ]

# --- Q at the one prompt quits every line ---------------------------------------------------
start quit env TERM=xterm "$BIN" sim sim:reject
check "the quit run's prompt is shown" wait_for quit "Press any key to continue or Q to Quit \?"
tmux_ send-keys -t quit q
check "Q ends the bank with quit's code" wait_for quit "^EXIT=14$"
check "no line ran after Q" [ "$(rows quit "cycle|success|modem-error")" -eq 0 ]

# --- Ctrl-C ends every run ------------------------------------------------------------------
start break env TERM=xterm "$BIN" sim:silent sim:silent
check "the break run's prompt is shown" wait_for break "Press any key to continue or Q to Quit \?"
tmux_ send-keys -t break x
check "the rows show the runs under way" wait_for break "^sim:silent +(DTR pulse|cycle)"
tmux_ send-keys -t break C-c
check "Ctrl-C ends the bank with 130" wait_for break "^EXIT=130$"
check "both runs ended on the signal" [ "$(rows break "^sim:silent( \(2\))? +signal +[0-9]")" -eq 2 ]
check "no lock is left" [ -z "$(ls -A "$TRELLMOD_LOCK_DIR")" ]

[ "$FAILED" -eq 0 ] || exit 1
echo "all bank terminal checks passed"
