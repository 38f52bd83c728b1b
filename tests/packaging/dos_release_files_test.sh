#!/usr/bin/env bash
# The DOS release files as a DOS user or a BBS gets them: the ZIP archive holds TRELLMOD.COM
# (the built one), TRELLMOD.TXT and FILE_ID.DIZ under 8.3 names; the texts have CRLF line
# ends and only characters that every DOS code page shows alike, the manual's lines fit an
# 80-column screen (79 columns) and FILE_ID.DIZ fits a BBS file list (45 columns, 10 lines);
# the floppy image is a 1.44 MB FAT12 disk labelled TRELLMOD that holds the same three files.
set -u
: "${TRELLMOD_BINARY_DIR:?}"
for tool in unzip mcopy mdir; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
[ -f "$TRELLMOD_BINARY_DIR/TRELLMOD.COM" ] || { echo "TRELLMOD.COM not built"; exit 77; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d /tmp/trellmod-dosfiles.XXXXXX)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

version=$("$TRELLMOD_BINARY_DIR/trellmod" --version | awk 'NR == 1 { print $2 }')
zip="$TRELLMOD_BINARY_DIR/release/trellmod-$version-dos.zip"
image="$TRELLMOD_BINARY_DIR/release/trellmod-$version.img"
[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }
[ -f "$image" ] || { echo "FAIL: no $image"; exit 1; }
expected_names=$'FILE_ID.DIZ\nTRELLMOD.COM\nTRELLMOD.TXT'

# Checks a DOS text file: CRLF after every line and nowhere else, printable ASCII only (no tab,
# no control character, no byte above 7Fh), at most max_columns per line and max_lines lines.
check_dos_text() {
    local file=$1 name=$2 max_columns=$3 max_lines=$4
    [ -s "$file" ] || { fail "$name is empty"; return; }
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$name does not end with CR LF"
    LC_ALL=C awk -v name="$name" -v max="$max_columns" '
        BEGIN { RS = "\n" }
        {
            if (substr($0, length($0), 1) != "\r") { print "FAIL: " name " line " NR " does not end with CR LF"; bad = 1 }
            sub(/\r$/, "")
            if ($0 ~ /[^ -~]/) { print "FAIL: " name " line " NR " has a byte outside printable ASCII"; bad = 1 }
            if (length($0) > max) { print "FAIL: " name " line " NR " is " length($0) " columns wide, more than " max; bad = 1 }
        }
        END { exit bad }' "$file" || failures=$((failures + 1))
    local lines
    lines=$(wc -l <"$file")
    [ "$lines" -le "$max_lines" ] || fail "$name has $lines lines, more than $max_lines"
}

# --- The archive.
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip" || fail "unzip failed"
names=$(ls "$work/zip" | sort)
[ "$names" = "$expected_names" ] || fail "the archive holds '$names'"
for name in $names; do
    grep -q -E '^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$' <<<"$name" || fail "$name is not an 8.3 name"
done
cmp -s "$work/zip/TRELLMOD.COM" "$TRELLMOD_BINARY_DIR/TRELLMOD.COM" || fail "the archive's TRELLMOD.COM is not the built one"

check_dos_text "$work/zip/TRELLMOD.TXT" TRELLMOD.TXT 79 100000
check_dos_text "$work/zip/FILE_ID.DIZ" FILE_ID.DIZ 45 10
manual=$(tr -d '\r' <"$work/zip/TRELLMOD.TXT")
grep -q "^TRELLMOD $version " <<<"$manual" || fail "the manual does not begin with TRELLMOD $version"
grep -q "^TRELLMOD $version " "$work/zip/FILE_ID.DIZ" || fail "FILE_ID.DIZ does not begin with TRELLMOD $version"
# The three ways DOSBox reaches a modem, as a user copies them into dosbox.conf.
for setting in 'serial1=modem' 'serial1=nullmodem server:127.0.0.1 port:7000 transparent:1' \
    'serial1=directserial realport:ttyUSB0'; do
    grep -q -F "$setting" <<<"$manual" || fail "the manual does not show '$setting'"
done

# --- The floppy image.
[ "$(stat -c %s "$image")" -eq 1474560 ] || fail "the image is not 1.44 MB: $(stat -c %s "$image") bytes"
[ "$(dd if="$image" bs=1 skip=54 count=8 2>/dev/null)" = 'FAT12   ' ] || fail "the image is not FAT12"
mdir -i "$image" :: >"$work/mdir.txt" 2>&1 || fail "mdir cannot read the image: $(cat "$work/mdir.txt")"
grep -q -E '^ Volume in drive : is TRELLMOD *$' "$work/mdir.txt" || fail "the image's volume label is not TRELLMOD: $(head -2 "$work/mdir.txt")"
mkdir "$work/img"
mcopy -i "$image" -n '::/*' "$work/img/" || fail "mcopy cannot copy the image's files"
names=$(ls "$work/img" | sort)
[ "$names" = "$expected_names" ] || fail "the image holds '$names'"
for name in $names; do
    cmp -s "$work/img/$name" "$work/zip/$name" || fail "the image's $name differs from the archive's"
done

[ "$failures" -eq 0 ] || exit 1
echo "DOS release files: 8.3 names, DOS texts within their limits, a FAT12 floppy labelled TRELLMOD"
