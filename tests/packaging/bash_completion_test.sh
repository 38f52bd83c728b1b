#!/usr/bin/env bash
# The bash completion that the build makes and installs for trellmod and trellmod-modem, in the
# bash a user has: sourced, it registers both programs (complete -p), and for a table of
# half-typed command lines it offers what the programs take: option names, each option's
# values, simulated lines and their profiles, serial devices and files. Its option lists are
# the ones the programs' --help gives, so an option added to a program is completed with no
# edit here.
set -u
: "${TRELLMOD_BINARY_DIR:?}"
script="$TRELLMOD_BINARY_DIR/completion/trellmod"
[ -f "$script" ] || { echo "FAIL: the build made no $script"; exit 1; }

work=$(mktemp -d /tmp/trellmod-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A folder to complete in, and stand-ins for the serial devices.
mkdir -p "$work/dev/serial/by-id" "$work/logs"
touch "$work/dev/ttyUSB0" "$work/dev/ttyUSB1" "$work/dev/ttyACM0" "$work/dev/serial/by-id/usb-Modem-if00"
touch "$work/run.trace" "$work/ring.script"
cd "$work" || exit 1

# complete LINE: what completing the end of LINE offers, each as the whole word it makes
# (bash replaces only the part after the word's last word-break character), sorted, on one line.
complete_line() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        _trellmod_device_globs=("$2/dev/ttyUSB*" "$2/dev/ttyACM*" "$2/dev/serial/by-id/*")
        COMP_LINE=$3 COMP_POINT=${#3}
        word=${3##*[[:space:]]} keep=""
        for ((i = ${#word} - 1; i >= 0; i--)); do
            if [[ $COMP_WORDBREAKS == *"${word:i:1}"* ]]; then keep=${word:0:i+1}; break; fi
        done
        complete -p "${3%% *}" >/dev/null || exit 1
        $(complete -p "${3%% *}" | sed -E "s/.* -F ([^ ]+) .*/\1/")
        for reply in "${COMPREPLY[@]}"; do echo "$keep$reply"; done | LC_ALL=C sort | tr "\n" " "
    ' complete_line "$script" "$work" "$1"
}

# --- Registered for both programs.
registered=$(bash --norc --noprofile -c 'source "$1" && complete -p trellmod trellmod-modem' x "$script")
for program in trellmod trellmod-modem; do
    grep -q -E "^complete -F [_a-z]+ $program\$" <<<"$registered" ||
        fail "no completion function registered for $program: $registered"
done

# --- A table of command lines: LINE | what completing its end offers.
while IFS='|' read -r line expected; do
    line=${line% } expected=${expected# }
    line=${line//WORK/$work} expected=${expected//WORK/$work}
    got=$(complete_line "$line")
    [ "${got% }" = "$expected" ] || fail "'$line' offers '${got% }', expected '$expected'"
done <<'CASES'
trellmod --clo | --clock=
trellmod --clock= | --clock=real --clock=virtual
trellmod --clock=v | --clock=virtual
trellmod --clock v | virtual
trellmod --exit-status= | --exit-status=dos --exit-status=outcome
trellmod --multitasker=d | --multitasker=desqview --multitasker=doubledos
trellmod --com1=sim: | --com1=sim:reject --com1=sim:ring --com1=sim:script= --com1=sim:silent --com1=sim:v250
trellmod --com2 sim:s | sim:script= sim:silent
trellmod --com1=sim:script=ri | --com1=sim:script=ring.script
trellmod --com1=t | --com1=tcp:
trellmod --com1=n | --com1=none
trellmod --com1=WORK/dev/ttyU | --com1=WORK/dev/ttyUSB0 --com1=WORK/dev/ttyUSB1
trellmod --trace=r | --trace=ring.script --trace=run.trace
trellmod -t ru | run.trace
trellmod --log-dir=l | --log-dir=logs/
trellmod -- 1 | 1
trellmod --yes WORK/dev/serial/by-id/u | WORK/dev/serial/by-id/usb-Modem-if00
trellmod WORK/dev/ttyA | WORK/dev/ttyACM0
trellmod sim sim:r | sim:reject sim:ring
trellmod r | rfc2217:
trellmod n |
trellmod-modem --modem= | --modem=sim --modem=sim:reject --modem=sim:ring --modem=sim:script= --modem=sim:silent --modem=sim:v250
trellmod-modem --li | --listen=
trellmod-modem --p | --pty
trellmod-modem --trace=ru | --trace=run.trace
trellmod-modem WORK/dev/ttyUSB | WORK/dev/ttyUSB0 WORK/dev/ttyUSB1
CASES

# --- The option names are the programs' own: every option word of --help, and no other.
options_of() { grep -o -E -- '--[a-z0-9][a-z0-9-]*' | sort -u | tr '\n' ' '; }
trellmod_options=$("$TRELLMOD_BINARY_DIR/trellmod" --help </dev/null | grep -E '^  (-[A-Za-z], )?--' | options_of)
modem_options=$("$TRELLMOD_BINARY_DIR/trellmod-modem" --help </dev/null | grep -E '^(usage: +| +)trellmod-modem ' | options_of)
for case in "trellmod|$trellmod_options" "trellmod-modem|$modem_options"; do
    program=${case%%|*} listed=${case#*|}
    [ -n "$listed" ] || { fail "no options found in $program --help"; continue; }
    offered=$(complete_line "$program --" | tr ' ' '\n' | sed -E 's/=$//' | grep -v -x -- '--' | sort -u | tr '\n' ' ')
    [ "$offered" = "$listed" ] || fail "$program -- offers '$offered', its --help lists '$listed'"
done

[ "$failures" -eq 0 ] || exit 1
echo "bash completion: both programs registered; options, values, lines, devices and files completed"
