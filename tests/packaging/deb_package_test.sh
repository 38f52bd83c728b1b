#!/usr/bin/env bash
# The Debian package, made by CPack from this build: named trellmod_VERSION_ARCH.deb with the
# version that trellmod --version shows, its dependencies computed, lintian finding no error
# and none of its notes on hardening or needless sections, and the files where Debian expects
# them. Its programs are the built ones, stripped, and every program the build made, the tests
# included, is hardened as they are. Unpacked into a scratch root (no installation on
# this machine), its trellmod shows the version and runs the setup on the virtual clock
# exactly as the built one does, and its TRELLMOD.COM is the built one.
set -u
: "${TRELLMOD_SOURCE_DIR:?}" "${TRELLMOD_BINARY_DIR:?}"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps lintian readelf strip; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done

fail() {
    echo "FAIL: $*"
    exit 1
}

work=$(mktemp -d /tmp/trellmod-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

built="$TRELLMOD_BINARY_DIR/trellmod"
version=$("$built" --version | awk 'NR == 1 { print $2 }')
[ -n "$version" ] || fail "trellmod --version shows no version"
deb="$work/package/trellmod_${version}_$(dpkg --print-architecture).deb"

cpack --config "$TRELLMOD_BINARY_DIR/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -5 "$work/cpack.log")"
[ -f "$deb" ] || fail "no $(basename "$deb"), but: $(ls "$work/package")"

# --- The package's fields: its version and computed dependencies.
[ "$(dpkg-deb -f "$deb" Package)" = trellmod ] || fail "the package is not called trellmod"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), program $version"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q -E '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "no computed dependency on libc6: '$depends'"

# --- lintian: no errors, and none of the notes that say a binary lacks Debian's hardening or
# carries a section it need not (its warnings and notes are shown).
lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-pie hardening-no-relro \
    binary-has-unneeded-section; do
    grep -q -F ": $tag " "$work/lintian.log" && fail "lintian notes $tag"
done

# --- The files, where Debian and the FHS put them.
root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for file in usr/bin/trellmod usr/bin/trellmod-modem usr/bin/trellmod-trace \
    usr/share/man/man1/trellmod.1.gz usr/share/man/man1/trellmod-modem.1.gz \
    usr/share/man/man1/trellmod-trace.1.gz \
    usr/share/bash-completion/completions/trellmod usr/share/bash-completion/completions/trellmod-modem \
    usr/share/doc/trellmod/copyright usr/share/doc/trellmod/changelog.gz; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
grep -q '^License: Expat' "$root/usr/share/doc/trellmod/copyright" || fail "the copyright file names no licence"
changelog_version=$(zcat "$root/usr/share/doc/trellmod/changelog.gz" | sed -n '1s/^trellmod (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's latest entry is for version '$changelog_version', the program's is $version"
if [ -f "$TRELLMOD_BINARY_DIR/TRELLMOD.COM" ]; then
    cmp -s "$root/usr/share/trellmod/TRELLMOD.COM" "$TRELLMOD_BINARY_DIR/TRELLMOD.COM" ||
        fail "the package's TRELLMOD.COM is not the built one"
    [ -f "$root/usr/share/trellmod/TRELLMOD.TXT" ] || fail "the package has no TRELLMOD.TXT"
fi

# --- What the tests run is what ships: the packaged programs are the built ones, stripped, and
# every program of the build is position-independent with its relocations read-only from the
# start (lintian checks the packaged ones for the rest of the hardening).
for program in trellmod trellmod-modem trellmod-trace; do
    strip -o "$work/$program.stripped" "$TRELLMOD_BINARY_DIR/$program" || fail "strip $program failed"
    cmp -s "$work/$program.stripped" "$root/usr/bin/$program" ||
        fail "the package's $program is not the built one, stripped"
done
hardened() {
    readelf -h "$1" | grep -q 'Type: *DYN' &&
        readelf -d "$1" | grep -q 'FLAGS_1).*NOW.*PIE' &&
        readelf -lW "$1" | grep -q GNU_RELRO
}
# The built programs and every ELF program below the tests' and benchmarks' folders.
elf_programs() {
    find "$@" -type f -perm -u+x -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print
}
test_programs=$(elf_programs "$TRELLMOD_BINARY_DIR/tests" "$TRELLMOD_BINARY_DIR/bench")
[ -n "$test_programs" ] || fail "no test programs were found to check"
for program in "$TRELLMOD_BINARY_DIR"/trellmod{,-modem,-trace} $test_programs; do
    hardened "$program" || fail "$program is not built with the hardening flags"
done

# --- The unpacked programs run.
installed="$root/usr/bin/trellmod"
"$installed" --version | grep -q "^trellmod $version " || fail "the installed trellmod --version: '$("$installed" --version)'"
"$root/usr/bin/trellmod-modem" --help >/dev/null || fail "the installed trellmod-modem --help failed"
"$root/usr/bin/trellmod-trace" --help >/dev/null || fail "the installed trellmod-trace --help failed"
run=(--clock=virtual --keys=y --com1=sim 1)
"$installed" "${run[@]}" >"$work/installed.out" </dev/null || fail "the installed trellmod's run failed"
"$built" "${run[@]}" >"$work/built.out" </dev/null || fail "the built trellmod's run failed"
grep -q 'modem setup successful!' "$work/installed.out" || fail "the installed trellmod's run did not succeed"
cmp -s "$work/installed.out" "$work/built.out" || fail "the installed trellmod's run differs from the built one's"
echo "Debian package $(basename "$deb"): lintian-clean, and its trellmod runs"
