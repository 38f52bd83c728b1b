#!/usr/bin/env bash
# The README and the notes in docs/ point at what exists: every relative link names a file of
# the tree, every #anchor a heading of the file it points into, and every source path they name
# in backquotes (a word whose first folder is one of the tree's, globs and all) matches a file
# or folder. A file moved or a heading renamed without its links fails here.
set -u
: "${TRELLMOD_SOURCE_DIR:?}"
cd "$TRELLMOD_SOURCE_DIR" || exit 1
shopt -s nullglob

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The anchors of a Markdown file's headings, as the usual renderers make them: lower case,
# punctuation but "-" and "_" dropped, blanks turned into "-".
anchors() {
    grep -E '^#+ ' "$1" | sed -E 's/^#+ +//' | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# Words standing for a value a user chooses; a path holding one names no file of the tree.
placeholder='(NAME|TARGET|VERSION|ARCH|FILE|DIR|PATH)'

pages=(README.md docs/*.md)
[ "${#pages[@]}" -gt 1 ] || fail "no notes in docs/"
for page in "${pages[@]}"; do
    folder=$(dirname "$page")
    # Links: ](target) with an optional #anchor; outside links are not checked.
    while read -r link; do
        target=${link%%#*}
        anchor=${link#"$target"}
        anchor=${anchor#\#}
        file=$page
        if [ -n "$target" ]; then
            file=$folder/$target
            [ -e "$file" ] || { fail "$page links to $link, and $file does not exist"; continue; }
        fi
        if [ -n "$anchor" ]; then
            anchors "$file" | grep -qxF -- "$anchor" || fail "$page links to $link, and $file has no heading #$anchor"
        fi
    done < <(grep -o -E '\]\([^)]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//' | grep -v -E '^[a-z]+:')
    # Source paths in backquotes.
    while read -r path; do
        top=${path%%/*}
        [ -d "$top" ] && [ "$top" != build ] || continue
        grep -q -E "$placeholder" <<<"$path" && continue
        compgen -G "$path" >/dev/null || fail "$page names $path, which matches nothing in the tree"
    done < <(grep -o -E '`[^` ]+/[^` ]*`' "$page" | tr -d '`' | sort -u)
done

[ "$failures" -eq 0 ] || exit 1
echo "README and docs/: every link and every source path they name exists"
