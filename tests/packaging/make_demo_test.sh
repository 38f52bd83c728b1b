#!/usr/bin/env bash
# The README's first command as a new user meets it: `make demo` in a clean copy of the tree,
# in a terminal (tmux), where GoogleTest and Google Benchmark cannot be found. It says in one
# line what it builds, builds the program without looking for a test library, and runs
# TRELLMOD on COM1 with the simulated modem to success. The same tree named by an absolute
# BUILD runs again; `make configure` then gives the tree its tests back for `make test`.
set -u
: "${TRELLMOD_SOURCE_DIR:?}"
for tool in cmake make g++; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
. "$TRELLMOD_SOURCE_DIR/tests/support/tmux.sh" || exit 1
. "$TRELLMOD_SOURCE_DIR/tests/support/clean_copy.sh" || exit 1
tmux_setup demo
tree="$WORK/tree"
clean_copy "$tree" || { echo "FAIL: cannot copy the source tree"; exit 1; }

# Test libraries that configure may not find: a demo that looked for them would stop here.
no_test_libraries='-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON'

# demo SESSION BUILD: `make demo` in a terminal of its own, then its exit code.
demo() {
    tmux_ new-session -d -s "$1" -x 100 -y 40 -c "$tree" \
        "make demo JOBS=4 $2 CMAKE_FLAGS='$no_test_libraries'; echo EXIT=\$?; sleep 600"
}
pane_has() { tmux_ capture-pane -p -S - -t "$1" | grep -q -F -- "$2"; }

# --- From a clean clone, the default (relative) build folder -------------------------------
demo first ""
check "it says in one line what it builds" \
    wait_for_pane first -x "Building trellmod in build; then TRELLMOD on COM1 with a simulated Hayes modem" 100
check "the banner's prompt comes" \
    wait_for_pane first -F "Press any key to continue or Q to Quit ?" 3000
tmux_ send-keys -t first y
check "the setup succeeds" wait_for_pane first -F "modem setup successful!" 300
check "make demo exits 0" wait_for_pane first -x "EXIT=0" 100
check "no test library was looked for" \
    bash -c "! grep -E '^(GTest|GTEST|benchmark)_' '$tree/build/CMakeCache.txt'"
check "the demo built the program alone" bash -c "[ -x '$tree/build/trellmod' ] && [ ! -e '$tree/build/trellmod-modem' ]"

# --- The same tree named by an absolute path ----------------------------------------------
demo absolute "BUILD=$tree/build"
check "an absolute BUILD runs the program" \
    wait_for_pane absolute -F "Press any key to continue or Q to Quit ?" 600
tmux_ send-keys -t absolute q
check "Q ends it, make demo exits 0" wait_for_pane absolute -x "EXIT=0" 100
check "no path glued to ./" bash -c "! tmux -L '$SOCKET' capture-pane -p -S - -t absolute | grep -F './/'"

# --- make configure (as make test and make build run it) brings the tests back -------------
# The libraries are there again, as make test needs them.
found_again='-DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF'
check "make configure succeeds" bash -c "make -C '$tree' configure CMAKE_FLAGS='$found_again' >'$WORK/configure.log' 2>&1 || { tail -5 '$WORK/configure.log'; false; }"
check "the tree has its tests again" grep -q -x 'BUILD_TESTING:BOOL=ON' "$tree/build/CMakeCache.txt"

[ "$FAILED" -eq 0 ] || exit 1
echo "make demo: builds the program alone without the test libraries, runs it, takes absolute paths"
