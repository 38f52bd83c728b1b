# Shared helpers of the tests that run trellmod in a real terminal (tmux). Sourced, it defines:
#   tmux_setup LABEL       skips the test (exit 77) without tmux; makes WORK, a private tmux
#                          server and a trap that ends both
#   tmux_ ARGS...          tmux on the test's own server
#   check WHAT COMMAND...  runs COMMAND, says ok or FAIL, and remembers a failure in FAILED
#   wait_for_pane SESSION GREP_MODE TEXT TENTHS
#                          waits until the pane shows TEXT (grep -F or -E), at most TENTHS
#                          tenths of a second, and shows the pane when it never does

tmux_setup() {
    command -v tmux >/dev/null || { echo "skip: tmux is not installed"; exit 77; }
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/trellmod-$1.XXXXXX")
    SOCKET="trellmod-$1-$$"
    FAILED=0
    trap 'tmux_ kill-server 2>/dev/null; [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
}

tmux_() { tmux -L "$SOCKET" -f /dev/null "$@"; }

check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILED=1; fi
}

wait_for_pane() {
    local session=$1 mode=$2 text=$3 tenths=$4 i
    for ((i = 0; i < tenths; i++)); do
        tmux_ capture-pane -p -t "$session" | grep -q "$mode" -- "$text" && return 0
        sleep 0.1
    done
    echo "--- $session never showed: $text"
    tmux_ capture-pane -p -t "$session"
    return 1
}
