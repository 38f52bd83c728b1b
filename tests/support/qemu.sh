# Shared parts of the QEMU tests: TRELLMOD.COM and the DOS test tools on QEMU's isapc machine
# (SeaBIOS, 16550A UARTs, 8259, 8254, 8042 keyboard) under the test DOS of tools/minidos,
# with trellmod-modem on the serial ports. Source it from a tests/peers/qemu_*_test.sh script.
#
#   qemu_setup                    skip (exit 77) without qemu-system-i386, python3 or the
#                                 test DOS's floppy; make $QEMU_WORK
#   start_modem NAME LINE         trellmod-modem --modem=LINE, tracing to $QEMU_WORK/NAME.trace;
#                                 sets MODEM_PORT and MODEM_TRACE
#   start_pacer BPS               a far end pacing the modem's bytes at BPS (8N1) between QEMU
#                                 and the modem last started; sets MODEM_PORT to the pacer's
#   qemu_serial PORT              QEMU's -serial for a TCP port on 127.0.0.1
#   qemu_run NAME ARGS <<EOF      boot the test DOS with the run list on stdin; ARGS go to
#                                 qemu_dos.py (--cpu, --com1, --com2, --key, --uart-trace);
#                                 the results are in $QEMU_WORK/NAME/
#   qemu_file NAME FILE           host path of what the run NAME left (a file, CODES, SCREEN.N)
#   expect_code NAME N CODE       fails unless command N of run NAME ended with CODE
#   linux_run OUT ARGS            the Linux program on the virtual clock, standard output to OUT
#   expect_same LABEL EXPECTED ACTUAL   fails unless the two files are byte for byte equal
#   command_times TRACE           "START END TEXT" for each command line the PC sent, from a
#                                 trellmod-modem or trellmod trace
#   expect_silent_timing NAME QEMU_TRACE LINUX_TRACE   fails unless the 12 commands of a
#                                 four-cycle not-responding run keep the Linux program's timing
#   uart_writes NAME PORT [N]     "SECONDS VALUE" for each write to the UART register PORT
#                                 (while command N ran)
#   ports NAME LABEL              PORTCHK's readings labelled LABEL in NAME's PORTS.TXT
#   with_dtr_rts READINGS COMn    the readings with DTR and RTS added to COMn's MCR
#   fail MESSAGE                  report and end the test with exit code 1

set -u

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

qemu_setup() {
    command -v qemu-system-i386 >/dev/null 2>&1 || { echo "qemu-system-i386 not installed"; exit 77; }
    command -v python3 >/dev/null 2>&1 || { echo "python3 not installed"; exit 77; }
    command -v mcopy >/dev/null 2>&1 || { echo "mtools not installed"; exit 77; }
    : "${TRELLMOD_BINARY_DIR:?}" "${TRELLMOD_SOURCE_DIR:?}"
    QEMU_FLOPPY="$TRELLMOD_BINARY_DIR/minidos/floppy.img"
    [ -f "$QEMU_FLOPPY" ] || { echo "the test DOS's floppy was not made (nasm or mtools missing)"; exit 77; }
    QEMU_SUPPORT="$TRELLMOD_SOURCE_DIR/tests/support"
    QEMU_WORK=$(mktemp -d /tmp/trellmod-qemu.XXXXXX)
    trap 'qemu_cleanup' EXIT
}

qemu_cleanup() {
    local pid
    for pid in ${QEMU_CHILDREN:-}; do kill "$pid" 2>/dev/null; done
    if [ -n "${QEMU_KEEP:-}" ]; then echo "kept $QEMU_WORK" >&2; else rm -rf "$QEMU_WORK"; fi
}

# Waits until the first line of FILE holds a port number and prints it.
first_line_port() {
    local file=$1 what=$2 i port
    for i in $(seq 100); do
        port=$(sed -n '1s/.*[^0-9]\([0-9][0-9]*\)$/\1/p;1s/^\([0-9][0-9]*\)$/\1/p' "$file" | head -1)
        [ -n "$port" ] && { echo "$port"; return 0; }
        sleep 0.05
    done
    fail "$what did not start"
}

start_modem() {
    local name=$1 line=$2 modem="$TRELLMOD_BINARY_DIR/trellmod-modem"
    [ -x "$modem" ] || fail "trellmod-modem not built"
    MODEM_TRACE="$QEMU_WORK/$name.trace"
    "$modem" --modem="$line" --listen=127.0.0.1:0 --trace="$MODEM_TRACE" \
        >"$QEMU_WORK/$name.modem" 2>"$QEMU_WORK/$name.modem-err" </dev/null &
    QEMU_CHILDREN="${QEMU_CHILDREN:-} $!"
    MODEM_PORT=$(first_line_port "$QEMU_WORK/$name.modem" "trellmod-modem ($(cat "$QEMU_WORK/$name.modem-err"))")
}

start_pacer() {
    local out="$QEMU_WORK/pacer.$MODEM_PORT"
    python3 "$QEMU_SUPPORT/line_pacer.py" --to "127.0.0.1:$MODEM_PORT" --bps "$1" >"$out" 2>&1 </dev/null &
    QEMU_CHILDREN="${QEMU_CHILDREN:-} $!"
    MODEM_PORT=$(first_line_port "$out" "the line pacer")
}

# Without nodelay, QEMU's socket holds small writes back for the far side's acknowledgement
# (Nagle), which would make the modem see a command's bytes tens of milliseconds apart.
qemu_serial() {
    echo "tcp:127.0.0.1:$1,nodelay=on"
}

# QEMU_TIMEOUT (seconds, default 120) bounds a run, so that a hang fails the test sooner.
qemu_run() {
    local name=$1
    shift
    cat >"$QEMU_WORK/$name.runlist"
    python3 "$QEMU_SUPPORT/qemu_dos.py" --floppy "$QEMU_FLOPPY" --run-list "$QEMU_WORK/$name.runlist" \
        --out "$QEMU_WORK/$name" --timeout "${QEMU_TIMEOUT:-120}" "$@" ||
        fail "$name: the QEMU run failed ($(tail -3 "$QEMU_WORK/$name/qemu.log" 2>/dev/null))"
}

qemu_file() {
    echo "$QEMU_WORK/$1/$2"
}

expect_code() {
    local got
    got=$(awk -v n="$2" '$1 == n { print $2 }' "$(qemu_file "$1" CODES)")
    [ "$got" = "$3" ] || fail "$1: command $2 ($(awk -v n="$2" '$1 == n' "$(qemu_file "$1" CODES)")) ended with '$got', not $3"
}

# The Linux program's run of the same case, with the DOS program's own exit code, as DOS ends.
linux_run() {
    local out=$1
    shift
    "$TRELLMOD_BINARY_DIR/trellmod" --exit-status=dos --clock=virtual "$@" >"$out" </dev/null || fail "the Linux program failed: $*"
}

expect_same() {
    local label=$1 expected=$2 actual=$3
    [ -f "$actual" ] || fail "$label: $actual was not written"
    if ! cmp -s "$expected" "$actual"; then
        diff <(cat -A "$expected") <(cat -A "$actual") | head -20 >&2
        fail "$label: differs from what was expected"
    fi
}

# The lines of the trace whose event is "tx" (the PC's bytes) give each command line's first
# and last byte's time; the text is the line's printable characters.
command_times() {
    awk 'function nibble(c) { return index("0123456789ABCDEF", c) - 1 }
         function byte(hex) { return nibble(substr(hex, 1, 1)) * 16 + nibble(substr(hex, 2, 1)) }
         $0 ~ / tx / {
            for (i = 1; i <= NF; ++i) if ($i == "tx") break
            code = $(i + 1)
            if (text == "") start = $1
            if (code == "0D") { print start, $1, text; text = ""; next }
            text = text sprintf("%c", byte(code))
         }' "$1"
}

# The commands of a not-responding run as the modem received them (QEMU_TRACE), against the
# Linux program's on the virtual clock (LINUX_TRACE): 500 ms after each command the next, and
# after a cycle's last command its 500 ms, the 3 s timeout, DTR's 200 ms low and 200 ms
# settling before the next cycle's first. Each wait is counted in timer ticks, so each may end
# up to a tick (55 ms) sooner or later, and the Linux program sends at 9600 bps where QEMU's
# UART does not wait: an interval within a cycle must be within 0.17 s of the Linux program's
# (two ticks and a margin for a loaded host), one across a timeout within 0.3 s (four waits)
# and between 3.6 s and 4.4 s (3.9 s nominal).
expect_silent_timing() {
    local name=$1 times="$QEMU_WORK/$1.qemu-times" linux_times="$QEMU_WORK/$1.linux-times"
    command_times "$2" >"$times"
    command_times "$3" >"$linux_times"
    [ "$(wc -l <"$times")" = 12 ] || fail "$name: the modem did not get 12 commands"
    cut -d' ' -f3 "$times" | cmp -s - <(cut -d' ' -f3 "$linux_times") ||
        fail "$name: the modem got other commands than from the Linux program"
    paste -d' ' "$times" "$linux_times" | awk -v name="$name" '
        NR > 1 {
            q = $1 - qemu_start; l = $4 - linux_start
            tolerance = ($3 == "AT&f") ? 0.3 : 0.17
            if (q - l > tolerance || l - q > tolerance) {
                printf "FAIL: %s: %s came %.3f s after the command before it, %.3f s in the Linux program\n", name, $3, q, l > "/dev/stderr"
                bad = 1
            }
            if ($3 == "AT&f" && (q < 3.6 || q > 4.4)) {
                printf "FAIL: %s: %.3f s from a cycle to the next: no 3 s timeout\n", name, q > "/dev/stderr"
                bad = 1
            }
        }
        { qemu_start = $1; linux_start = $4 }
        END { exit bad }' || exit 1
}

# The UART register writes of a run made with --uart-trace, for one register: "SECONDS VALUE";
# with COMMAND, only those while that command of the run list ran.
uart_writes() {
    awk -v port="$2" -v command="${3:-}" '$3 == port && (command == "" || $2 == command) { print $1, $4 }' \
        "$(qemu_file "$1" UART)"
}

# PORTCHK's fields: vector 0Ch, vector 0Bh, COM1 and COM2 as IER,LCR,MCR, the 8259 mask.
ports() {
    tr -d '\r' <"$(qemu_file "$1" PORTS.TXT)" | awk -v run="$2" '$1 == run { $1 = ""; print substr($0, 2) }'
}

with_dtr_rts() {
    echo "$1" | awk -v port="$2" '
        function nibble(c) { return index("0123456789ABCDEF", c) - 1 }
        {
            for (i = 1; i <= NF; ++i) if (index($i, port "=") == 1) {
                split(substr($i, length(port) + 2), r, ",")
                mcr = nibble(substr(r[3], 1, 1)) * 16 + nibble(substr(r[3], 2, 1))
                if (mcr % 4 != 3) mcr += 3 - mcr % 4
                $i = sprintf("%s=%s,%s,%02X", port, r[1], r[2], mcr)
            }
            print
        }'
}
