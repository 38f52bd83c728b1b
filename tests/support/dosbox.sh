# Shared parts of the DOSBox tests: a scratch drive C: with TRELLMOD.COM and the DOS test
# tools, a headless DOSBox run of a list of DOS commands, and checks of what the run left on
# the drive. Source it from a tests/peers/dos_*_test.sh script.
#
#   dos_setup                      skip (exit 77) without dosbox or TRELLMOD.COM; make $DOS_C
#   dos_run SERIAL1 SERIAL2 <<EOF  run the DOS commands on stdin ("exit" is added)
#   dos_exit_zero LABEL            DOS lines that log "LABEL zero" or "LABEL nonzero" to CODES.TXT
#   dos_exit_is LABEL N            DOS lines that log "LABEL N" when the exit code was N (1-255)
#   dos_file NAME                  host path of a file on drive C:
#   free_tcp_port                  a TCP port on 127.0.0.1 that nothing listens on
#   start_modem LINE               trellmod-modem --modem=LINE listening; sets MODEM_PORT
#   fail MESSAGE                   report and end the test with exit code 1

set -u

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

dos_setup() {
    command -v dosbox >/dev/null 2>&1 || { echo "dosbox not installed"; exit 77; }
    : "${TRELLMOD_BINARY_DIR:?}"
    [ -f "$TRELLMOD_BINARY_DIR/TRELLMOD.COM" ] || { echo "TRELLMOD.COM not built"; exit 77; }
    DOS_WORK=$(mktemp -d /tmp/trellmod-dos.XXXXXX)
    trap 'dos_cleanup' EXIT
    DOS_C="$DOS_WORK/c"
    mkdir -p "$DOS_C"
    cp "$TRELLMOD_BINARY_DIR/TRELLMOD.COM" "$TRELLMOD_BINARY_DIR"/dos/*.COM "$DOS_C/"
}

dos_cleanup() {
    local pid
    for pid in ${DOS_CHILDREN:-}; do kill "$pid" 2>/dev/null; done
    if [ -n "${DOS_KEEP:-}" ]; then echo "kept $DOS_WORK" >&2; else rm -rf "$DOS_WORK"; fi
}

dos_file() {
    echo "$DOS_C/$1"
}

# A random port in the dynamic range that nothing answers on (DOSBox's modem listens on it).
free_tcp_port() {
    local port
    while :; do
        port=$((49152 + RANDOM % 16000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done
    echo "$port"
}

start_modem() {
    local modem="$TRELLMOD_BINARY_DIR/trellmod-modem" out="$DOS_WORK/modem.out" i
    [ -x "$modem" ] || fail "trellmod-modem not built"
    "$modem" --modem="$1" --listen=127.0.0.1:0 >"$out" 2>"$DOS_WORK/modem.err" </dev/null &
    DOS_CHILDREN="${DOS_CHILDREN:-} $!"
    for i in $(seq 50); do
        MODEM_PORT=$(sed -n '1s/.*:\([0-9][0-9]*\)$/\1/p' "$out")
        [ -n "$MODEM_PORT" ] && return 0
        sleep 0.1
    done
    fail "trellmod-modem did not start: $(cat "$DOS_WORK/modem.err")"
}

dos_exit_zero() {
    printf 'IF ERRORLEVEL 1 ECHO %s nonzero>>CODES.TXT\nIF NOT ERRORLEVEL 1 ECHO %s zero>>CODES.TXT\n' "$1" "$1"
}

# The serial settings are DOSBox's: "modem listenport:N", "nullmodem server:127.0.0.1 port:N",
# "dummy" or "disabled". DOSBox runs emulated time in step with real time at fixed cycles.
# DOS_TIMEOUT (seconds, default 180) bounds the run, so that a hang fails the test sooner;
# DOS_CPUTYPE names DOSBox's processor (default auto; 386 is the oldest it has); DOS_CYCLES
# the instructions it runs each millisecond (default 20000, see bench/dos_cycles.sh).
dos_run() {
    local serial1=$1 serial2=$2 conf="$DOS_WORK/dosbox.conf"
    {
        printf '[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n'
        printf '[cpu]\ncore=normal\ncputype=%s\ncycles=fixed %s\n' "${DOS_CPUTYPE:-auto}" "${DOS_CYCLES:-20000}"
        printf '[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n'
        printf '[serial]\nserial1=%s\nserial2=%s\n' "$serial1" "$serial2"
        printf '[autoexec]\nmount c "%s"\nc:\n' "$DOS_C"
        cat
        printf 'exit\n'
    } >"$conf"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "${DOS_TIMEOUT:-180}" \
        dosbox -conf "$conf" -noconsole >"$DOS_WORK/dosbox.log" 2>&1 </dev/null ||
        fail "dosbox did not finish: $(tail -5 "$DOS_WORK/dosbox.log")"
}

dos_exit_is() {
    if [ "$2" -eq 255 ]; then
        printf 'IF ERRORLEVEL 255 ECHO %s 255>>CODES.TXT\n' "$1"
    else
        printf 'IF ERRORLEVEL %d IF NOT ERRORLEVEL %d ECHO %s %d>>CODES.TXT\n' "$2" $(($2 + 1)) "$1" "$2"
    fi
}

# Fails unless the exit-code log says that the command labelled LABEL ended with exit code N.
expect_exit_is() {
    tr -d '\r' <"$(dos_file CODES.TXT)" | grep -qx "$1 $2" || fail "$1: exit code not $2"
}

# Fails unless the exit-code log says that the command labelled LABEL ended with exit code 0.
expect_exit_zero() {
    tr -d '\r' <"$(dos_file CODES.TXT)" | grep -qx "$1 zero" ||
        fail "$1: exit code not 0 ($(grep "^$1 " "$(dos_file CODES.TXT)"))"
}

# Fails unless the file on drive C: is byte for byte equal to the expected text.
expect_file() {
    local name=$1 expected=$2
    [ -f "$(dos_file "$name")" ] || fail "$name was not written"
    if ! cmp -s "$(dos_file "$name")" <(printf '%s' "$expected"); then
        diff <(printf '%s' "$expected" | cat -A) <(cat -A "$(dos_file "$name")") >&2
        fail "$name differs from what was expected"
    fi
}
