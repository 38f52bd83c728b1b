#!/usr/bin/env bash
# TRELLMOD.COM in DOSBox under stand-ins for the two multitaskers it gives its waiting time to,
# against trellmod-modem through DOSBox's null-modem port, with a modem that answers each
# command "OK" and keeps no state from run to run (a modem with echo would go into the next
# run with the E0 of the last). MTASK.COM answers the probe of one multitasker or of neither and
# counts the calls each run makes: the probes are made once, the DoubleDOS probe only when
# DESQview is not there, and the waits give time away through the multitasker found and never
# through the other. Each run's output is the Linux program's under the same multitasker.
. "$(dirname "$0")/../support/dosbox.sh" || exit 1
dos_setup

# MTASK's mode, the run's label (its output file's DOS name too), the Linux program's --multitasker
runs=("NONE plain none" "DV desqview desqview" "DD ddos doubledos")

cat >"$DOS_WORK/ok.script" <<'SCRIPT'
after-tx "AT&f\r" wait 0.01 send "\r\nOK\r\n"
after-tx "ATS7=60E0M0X7\r" wait 0.01 send "\r\nOK\r\n"
after-tx "AT&H3&R2&S1&B1&K0&W\r" wait 0.01 send "\r\nOK\r\n"
SCRIPT
line="sim:script=$DOS_WORK/ok.script"
start_modem "$line"
DOS_TIMEOUT=90 dos_run "nullmodem server:127.0.0.1 port:$MODEM_PORT transparent:1" disabled < <(
    for run in "${runs[@]}"; do
        read -r mode label _ <<<"$run"
        printf 'MTASK %s\nKEYS Y\nTRELLMOD 1 > %s.OUT\n' "$mode" "${label^^}"
        dos_exit_zero "$label"
        printf 'MTASK REPORT CALLS.TXT %s\n' "$label"
    done
)

# Fails unless the counts of the run labelled LABEL match the pattern.
expect_calls() {
    local counts
    counts=$(tr -d '\r' <"$(dos_file CALLS.TXT)" | sed -n "s/^$1 //p")
    [[ $counts =~ ^$2$ ]] || fail "$1: calls were '$counts'"
    echo "$1: $counts"
}
some='[1-9][0-9]*'
expect_calls plain "probe15=1 pause15=0 probe21=1 give_fe=0"
expect_calls desqview "probe15=1 pause15=$some probe21=0 give_fe=0"
expect_calls ddos "probe15=1 pause15=0 probe21=1 give_fe=$some"

for run in "${runs[@]}"; do
    read -r _ label kind <<<"$run"
    expect_exit_zero "$label"
    "$TRELLMOD_BINARY_DIR/trellmod" --clock=virtual --keys=y --multitasker="$kind" --line-format=9600:8N1 \
        --com1="$line" 1 \
        >"$DOS_WORK/$label.linux" </dev/null || fail "$label: the Linux program failed"
    cmp -s "$(dos_file "${label^^}.OUT")" "$DOS_WORK/$label.linux" || {
        diff <(cat -A "$DOS_WORK/$label.linux") <(cat -A "$(dos_file "${label^^}.OUT")") | head -20 >&2
        fail "$label: TRELLMOD.COM's output differs from the Linux program's"
    }
done
echo "TRELLMOD.COM gives its waiting time to the multitasker it finds, and only to that one"
