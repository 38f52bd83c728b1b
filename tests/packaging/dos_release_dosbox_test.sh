#!/usr/bin/env bash
# The DOS release in DOSBox, as its users take it there, on DOSBox's oldest processor (a 386)
# and against DOSBox's own modem: TRELLMOD.COM unzipped from the archive into a folder of its
# own, and the floppy image mounted as drive A: by the IMGMOUNT line its manual gives (with the
# image's full path, from a folder that is not the image's) and "A:\TRELLMOD 1", each run to
# success with exit code 0 and the output the Linux program gives for a modem that answers OK.
. "$(dirname "$0")/../support/dosbox.sh" || exit 1
command -v unzip >/dev/null 2>&1 || { echo "unzip not installed"; exit 77; }
dos_setup
# Only the release's copies of the program are on the drives.
rm -f "$(dos_file TRELLMOD.COM)"

version=$("$TRELLMOD_BINARY_DIR/trellmod" --version | awk 'NR == 1 { print $2 }')
zip="$TRELLMOD_BINARY_DIR/release/trellmod-$version-dos.zip"
image="$TRELLMOD_BINARY_DIR/release/trellmod-$version.img"
[ -f "$zip" ] || fail "no $zip"
[ -f "$image" ] || fail "no $image"
unzip -q "$zip" -d "$(dos_file TRELLMOD)" || fail "unzip failed"
mkdir "$DOS_WORK/downloads"
cp "$image" "$DOS_WORK/downloads/"
# The manual's form names the image in the home folder of a user "you".
mount_line=$(unzip -p "$zip" TRELLMOD.TXT | tr -d '\r' |
    sed -n -E "s|^ +(IMGMOUNT A )/home/you/(trellmod-$version\.img -t floppy)\$|\1$DOS_WORK/downloads/\2|p")
[ -n "$mount_line" ] || fail "the manual gives no IMGMOUNT line with the image's full path"

# Each run has a DOSBox of its own, so that each finds the modem as DOSBox starts it.
DOS_CPUTYPE=386 dos_run "modem listenport:$(free_tcp_port)" disabled <<DOS
CD \\TRELLMOD
C:\\KEYS Y
TRELLMOD 1 > C:\\ZIP.OUT
CD \\
$(dos_exit_zero zip)
DOS
DOS_CPUTYPE=386 dos_run "modem listenport:$(free_tcp_port)" disabled <<DOS
$mount_line
DIR A: > C:\\FLOPPY.DIR
C:\\KEYS Y
A:\\TRELLMOD 1 > C:\\FLOPPY.OUT
$(dos_exit_zero floppy)
DOS

expected="$DOS_WORK/linux.out"
"$TRELLMOD_BINARY_DIR/trellmod" --clock=virtual --keys=y --com1=sim 1 >"$expected" </dev/null ||
    fail "the Linux program failed"
for run in zip floppy; do
    expect_exit_zero $run
    out=$(dos_file "${run^^}.OUT")
    [ -f "$out" ] || fail "$run: TRELLMOD did not run"
    grep -a -q 'modem setup successful!' "$out" || fail "$run: no success: $(tr -d '\r' <"$out" | tail -3)"
    cmp -s "$out" "$expected" || {
        diff <(cat -A "$expected") <(cat -A "$out") >&2
        fail "$run: the output differs from the Linux program's"
    }
done
# DOSBox's DIR shows no volume label (dos_release_files_test.sh reads it); the listing shows
# that drive A: is the image.
for name in 'TRELLMOD COM' 'TRELLMOD TXT' 'FILE_ID  DIZ'; do
    tr -d '\r' <"$(dos_file FLOPPY.DIR)" | grep -q "^$name " || fail "drive A: does not list $name"
done
echo "DOS release: runs from the unzipped archive and from the floppy image"
