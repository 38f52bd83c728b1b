#!/usr/bin/env bash
# A release made the way a user or a packager makes one: a clean copy of the source tree (its
# files as git would check them out), `make dist` there without a network and without the
# test libraries (configure does not even look for GoogleTest or Google Benchmark), which puts
# the three release files into dist/; then `cmake --install BUILD --prefix DIR` of that build,
# which puts each file in its place, and the installed programs and manual page work.
set -u
: "${TRELLMOD_SOURCE_DIR:?}"
for tool in cmake make cpack dpkg g++; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done

fail() {
    echo "FAIL: $*"
    exit 1
}

work=$(mktemp -d /tmp/trellmod-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
. "$TRELLMOD_SOURCE_DIR/tests/support/clean_copy.sh" || exit 1
clean_copy "$tree" || fail "cannot copy the source tree"

# --- make dist, with the network cut off where this machine lets a process do that.
offline=()
if unshare -n true 2>/dev/null; then
    offline=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    offline=(unshare -rn)
else
    echo "note: cannot cut the network off here; make dist runs with it"
fi
"${offline[@]}" make -C "$tree" dist JOBS=4 >"$work/dist.log" 2>&1 || { tail -30 "$work/dist.log"; fail "make dist failed"; }
grep -E '^(GTest|GTEST|benchmark)_' "$tree/build-dist/CMakeCache.txt" &&
    fail "configuring the release build looked for the test libraries"

version=$("$tree/build-dist/trellmod" --version | awk 'NR == 1 { print $2 }')
expected="trellmod-$version-dos.zip
trellmod-$version.img
trellmod_${version}_$(dpkg --print-architecture).deb"
found=$(ls "$tree/dist" | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "dist/ holds '$found', expected '$expected'"

# --- cmake --install: every file in its place, nothing else.
root="$work/root"
cmake --install "$tree/build-dist" --prefix "$root" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
installed=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected_files="bin/trellmod
bin/trellmod-modem
bin/trellmod-trace
share/bash-completion/completions/trellmod
share/bash-completion/completions/trellmod-modem
share/doc/trellmod/LICENSE
share/doc/trellmod/README.md
share/doc/trellmod/changelog.gz
share/doc/trellmod/copyright
share/doc/trellmod/docs/design.md
share/doc/trellmod/docs/performance.md
share/doc/trellmod/docs/testing.md
share/doc/trellmod/docs/timeline-not-responding.svg
share/doc/trellmod/docs/timeline-success.svg
share/man/man1/trellmod-modem.1.gz
share/man/man1/trellmod-trace.1.gz
share/man/man1/trellmod.1.gz
share/trellmod/TRELLMOD.COM
share/trellmod/TRELLMOD.TXT"
[ "$installed" = "$expected_files" ] || {
    diff <(echo "$expected_files") <(echo "$installed")
    fail "cmake --install put other files than expected"
}

"$root/bin/trellmod" --version | grep -q "^trellmod $version " || fail "the installed trellmod --version"
"$root/bin/trellmod" --clock=virtual --keys=y --com1=sim 1 </dev/null >"$work/run.out" ||
    fail "the installed trellmod's run failed"
grep -q 'modem setup successful!' "$work/run.out" || fail "the installed trellmod's run did not succeed"
if command -v man >/dev/null 2>&1; then
    page=$(MANPAGER=cat MANWIDTH=80 man -M "$root/share/man" trellmod 2>&1) || fail "man trellmod failed: $page"
    grep -q -E '^ +trellmod .* reset and program a dial-up modem' <<<"$page" ||
        fail "man trellmod shows no such page: $(head -5 <<<"$page")"
else
    echo "note: man not installed; the installed page is not read"
fi
echo "release from a clean tree: dist/ holds the three release files, the install works"
