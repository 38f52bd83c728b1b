#!/usr/bin/env bash
# The README's two pictures, docs/timeline-success.svg and docs/timeline-not-responding.svg, are
# what the build makes: trellmod --timeline of a run against the simulated modem on the
# virtual clock. The clock makes the picture the same at every run, so a change to the drawing
# or to the run shows here. To make them again: TRELLMOD_WRITE_PICTURES=1 ctest -R readme_pictures_test.
set -u
: "${TRELLMOD_SOURCE_DIR:?}" "${TRELLMOD_BINARY_DIR:?}"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

while read -r name line; do
    picture="$WORK/timeline-$name.svg"
    "$TRELLMOD_BINARY_DIR/trellmod" --clock=virtual --start-time=00:00:00 --yes --exit-status=dos \
        --com1="$line" --timeline="$picture" 1 >/dev/null 2>&1 ||
        { echo "FAIL: the $name run or its drawing failed"; failures=$((failures + 1)); continue; }
    committed="$TRELLMOD_SOURCE_DIR/docs/timeline-$name.svg"
    if [ "${TRELLMOD_WRITE_PICTURES:-}" = 1 ]; then
        cp "$picture" "$committed"
    elif ! cmp -s "$picture" "$committed"; then
        echo "FAIL: docs/timeline-$name.svg is not what the build makes (a --com1=$line run):"
        diff "$committed" "$picture" | head -20
        failures=$((failures + 1))
    fi
done <<'LIST'
success sim
not-responding sim:silent
LIST

[ "$failures" -eq 0 ] || exit 1
echo "the README's pictures are what the build makes"
