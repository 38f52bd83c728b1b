#!/usr/bin/env bash
# The manual pages stay true to the programs and read well: mandoc finds nothing to note in
# them, not even a matter of style; they name the project and its version where a page names its
# system; at 80 columns, as mandoc and man render them, no line is longer and every one-line
# example stays on one line; every
# option that a program's --help lists is described in its page's OPTIONS section, and every
# option the page describes there is one that --help lists (but --help itself, which a usage
# text need not name). The options are read from the built programs, so an option added to a
# program without its page fails here.
set -u
: "${TRELLMOD_SOURCE_DIR:?}" "${TRELLMOD_BINARY_DIR:?}"
command -v mandoc >/dev/null 2>&1 || { echo "mandoc not installed"; exit 77; }
command -v man >/dev/null 2>&1 || { echo "man not installed"; exit 77; }
export LC_ALL=C.UTF-8

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The option words of a text: a word that begins with "-" or "--" after a blank, "[", "," or
# "|", or at a line's start, up to "=", "[", "]", ",", "|" or a blank.
option_words() {
    grep -o -E '(^|[][ ,|])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^[][ ,|]//' | sort -u
}

# The OPTIONS section of a page as plain text.
options_section() {
    mandoc -T ascii "$1" | col -b | awk '/^OPTIONS$/ { on = 1; next } /^[A-Z]/ { on = 0 } on'
}

# The options that the page's OPTIONS section describes: the flags of its .It lines.
described_options() {
    awk '/^\.Sh OPTIONS/ { on = 1; next } /^\.Sh / { on = 0 } on && /^\.It / { print }' "$1" |
        grep -o -E 'Fl \\-\\?-?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^Fl /-/; s/\\-/-/g' | sort -u
}

# What mandoc notes at style level, but the pages it looks for among the manuals this machine
# has installed (this project's own among them only once installed).
lint() {
    mandoc -T lint -W style "$1" 2>&1 | grep -v -E 'referenced manual not found|mandoc\.db'
}

# The lines of a rendering longer than 80 characters.
too_long() {
    while IFS= read -r line; do
        [ "${#line}" -le 80 ] || printf '%s\n' "$line"
    done
}

# The one-line examples (.Dl) of a page as text: escapes undone, macros' own words kept.
one_line_examples() {
    sed -n -E 's/^\.Dl //p' "$1" | sed -E 's/\\-/-/g; s/\\e/\\/g; s/\\&//g'
}

version=$("$TRELLMOD_BINARY_DIR/trellmod" --version </dev/null | awk 'NR == 1 { print $2 }')
[ -n "$version" ] || fail "no version from trellmod --version"
for program in trellmod trellmod-modem trellmod-trace; do
    # The page as installed: configured from man/ with the project's version.
    page="$TRELLMOD_BINARY_DIR/man/$program.1"
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    notes=$(lint "$page")
    [ -z "$notes" ] || fail "mandoc notes about $program.1:"$'\n'"$notes"

    mandoc_text=$(mandoc -T utf8 -O width=80 "$page" | col -b | expand)
    man_text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b | expand)
    for renderer in mandoc man; do
        text=${renderer}_text
        text=${!text}
        [ -n "$text" ] || { fail "$renderer renders nothing of $program.1"; continue; }
        long=$(too_long <<<"$text")
        [ -z "$long" ] || fail "$renderer renders $program.1 wider than 80 columns:"$'\n'"$long"
        tail -n 1 <<<"$text" | grep -q -E "^trellmod $version +[^ ].* +trellmod $version\$" ||
            fail "$renderer's last line of $program.1 does not name trellmod $version: $(tail -n 1 <<<"$text")"
        head -n 1 <<<"$text" | grep -q -E '^[^ ]+ +General Commands Manual +[^ ]+$' ||
            fail "$renderer heads $program.1 otherwise than with its volume: $(head -n 1 <<<"$text")"
        while IFS= read -r example; do
            grep -q -x -E " +$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$example")" <<<"$text" ||
                fail "$renderer breaks the example of $program.1 '$example' across lines"
        done < <(one_line_examples "$page")
    done

    [ -x "$TRELLMOD_BINARY_DIR/$program" ] || { fail "$program not built"; continue; }
    help=$("$TRELLMOD_BINARY_DIR/$program" --help </dev/null) || fail "$program --help failed"
    listed=$(option_words <<<"$help")
    [ -n "$listed" ] || fail "no options found in $program --help"
    section=$(options_section "$page")
    documented=$(option_words <<<"$section")
    for option in $listed; do
        grep -qxF -- "$option" <<<"$documented" ||
            fail "$program --help lists $option, which the OPTIONS section of $program.1 does not describe"
    done
    # An option's value as the help names it, against the words of the page's .It line.
    while read -r option value; do
        item=$(awk -v fl="Fl \\\\-${option#--}" '/^\.Sh OPTIONS/ { on = 1 } /^\.Sh / && !/OPTIONS/ { on = 0 }
            on && /^\.It / && index($0 " ", fl " ") { print }' "$page" | tr 'A-Z' 'a-z')
        for word in $(tr '|[]:.' '     ' <<<"$value" | tr 'A-Z' 'a-z'); do
            grep -qw -- "$word" <<<"$item" ||
                fail "$program --help gives $option the value $value, which $program.1 does not name ($item)"
        done
    done < <(grep -o -E '^  (-[A-Za-z], )?--[a-z0-9-]+=[^ ]+' <<<"$help" | sed -E 's/^ *(-., )?//; s/=/ /')
    for option in $(described_options "$page"); do
        [ "$option" = --help ] && continue
        grep -qxF -- "$option" <<<"$listed" ||
            fail "$program.1 describes $option, which $program --help does not list"
    done
done

# trellmod's help, after "The outcome codes:": "  0 success   10 not-responding ..."; its page: ".It Cm success" then "0: ...".
help=$("$TRELLMOD_BINARY_DIR/trellmod" --help </dev/null)
codes=$(awk '/^A bank/ { on = 0 } on; /The outcome codes:$/ { on = 1 }' <<<"$help" | grep -o -E '[0-9]+ [a-z-]+')
[ -n "$codes" ] || fail "no exit codes found in trellmod --help"
while read -r code outcome; do
    grep -A1 -x -F ".It Cm $outcome" "$TRELLMOD_BINARY_DIR/man/trellmod.1" | grep -q -E "^$code:" ||
        fail "trellmod --help gives $outcome exit code $code, which trellmod.1 does not"
done <<<"$codes"

[ "$failures" -eq 0 ] || exit 1
echo "manual pages: lint-clean at style level, versioned, 80 columns wide, and their options are the programs' options"
