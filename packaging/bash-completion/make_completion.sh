#!/usr/bin/env bash
# Makes the bash completion from its template and the built programs: the options that each
# program's --help lists (with the value each names), its short options, and the lines the
# line factory takes. Run by the build (cmake/completion.cmake).
#   make_completion.sh TRELLMOD TRELLMOD_MODEM LINE_WORDS TEMPLATE OUTPUT
set -eu -o pipefail
trellmod=$1 modem=$2 line_words=$3 template=$4 output=$5

# The options of a help text as NAME=VALUE or NAME, one a line: each "--NAME" or "--NAME=VALUE"
# word, VALUE up to a blank or a bracket that does not belong to it ("--modem=sim[:PROFILE]]").
options_of() {
    grep -o -E -- '--[a-z0-9][a-z0-9-]*(=[^] ]+(\[[^] ]*\])?)?' | sed -E 's/^--//' | sort -u
}
# The short options of a help text as -L=NAME: "-h, --help" and "-h|--help".
letters_of() {
    grep -o -E -- '(^|[ [])-[A-Za-z](, |\|)--[a-z0-9-]+' | sed -E 's/^[ [](-)/\1/; s/(, |\|)--/=/' | sort -u
}
# Words as a bash array's body, each quoted.
quoted() { while IFS= read -r word; do printf "'%s' " "$word"; done; }

trellmod_help=$("$trellmod" --help </dev/null)
modem_help=$("$modem" --help </dev/null)
# trellmod's list of options: the help's lines that begin with one; trellmod-modem's: its usage
# lines.
trellmod_list=$(grep -E '^  (-[A-Za-z], )?--' <<<"$trellmod_help")
modem_list=$(grep -E '^(usage: +| +)trellmod-modem ' <<<"$modem_help")
[ -n "$(options_of <<<"$trellmod_list")" ] || { echo "no options in $trellmod --help" >&2; exit 1; }
[ -n "$(options_of <<<"$modem_list")" ] || { echo "no options in $modem --help" >&2; exit 1; }
# "&" in a replacement stays itself.
shopt -u patsub_replacement 2>/dev/null || true
text=$(<"$template")
text=${text//@TRELLMOD_OPTIONS@/$(options_of <<<"$trellmod_list" | quoted)}
text=${text//@MODEM_OPTIONS@/$(options_of <<<"$modem_list" | quoted)}
text=${text//@TRELLMOD_LETTERS@/$(letters_of <<<"$trellmod_list" | quoted)}
text=${text//@MODEM_LETTERS@/$(letters_of <<<"$modem_list" | quoted)}
text=${text//@LINE_STARTS@/$("$line_words" | quoted)}
printf '%s\n' "$text" >"$output.tmp"
mv "$output.tmp" "$output"
