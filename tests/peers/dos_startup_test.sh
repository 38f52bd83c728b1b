#!/usr/bin/env bash
# TRELLMOD.COM's start-up code in DOSBox on its oldest processor, a 386: the processor check
# lets the program run to its prompt. With less memory free than the program needs, it says
# "Not enough memory" on the screen even when standard output is redirected, and ends with
# exit code 8. (The check's refusal of an 8086 or a 286 cannot run here, as DOSBox has no such
# processor; dos_instructions_test.sh proves that the check and its message path are 8086
# code.)
. "$(dirname "$0")/../support/dosbox.sh" || exit 1
dos_setup

# LOADFIX takes so much of the free memory that what is left lies half-way between the file's
# size and the memory block the start-up code asks for (the link script's program size): the
# program can be loaded, but not given its block. DOS's free memory is read from MEM first.
dos_run dummy disabled <<DOS
MEM > MEM.TXT
DOS
free_kb=$(tr -d '\r' <"$(dos_file MEM.TXT)" | sed -n 's/^ *\([0-9][0-9]*\) Kb free conventional memory$/\1/p')
[ -n "$free_kb" ] || fail "MEM did not say how much conventional memory is free: $(cat "$(dos_file MEM.TXT)")"
paragraphs=$(nm "$TRELLMOD_BINARY_DIR/dos/TRELLMOD.elf" | awk '$3 == "__program_paragraphs" { print $1 }')
need_kb=$(((0x$paragraphs * 16 + 1023) / 1024))
file_kb=$((($(stat -c %s "$TRELLMOD_BINARY_DIR/TRELLMOD.COM") + 1023) / 1024))
[ $((need_kb - file_kb)) -ge 4 ] || fail "the program's block ($need_kb KB) is too close to its file's size ($file_kb KB) for this test"
taken_kb=$((free_kb - (need_kb + file_kb) / 2))

DOS_CPUTYPE=386 dos_run dummy disabled <<DOS
KEYS q
TRELLMOD 1 > QUIT.OUT
$(dos_exit_zero quit)
CLS
LOADFIX -$taken_kb > NUL
TRELLMOD 1 > LOWMEM.OUT
$(dos_exit_is lowmem 8)
SCRDUMP LOWMEM.SCR
LOADFIX -f > NUL
DOS

expect_exit_zero quit
prompt='Press any key to continue or Q to Quit ? '
[ "$(tail -c "${#prompt}" "$(dos_file QUIT.OUT)")" = "$prompt" ] ||
    fail "on a 386 the program did not run to its prompt: '$(cat "$(dos_file QUIT.OUT)")'"

expect_exit_is lowmem 8
[ -f "$(dos_file LOWMEM.OUT)" ] || fail "the low-memory run did not start"
[ -s "$(dos_file LOWMEM.OUT)" ] && fail "the memory message went to the redirected standard output"
below=$(tr -d '\r' <"$(dos_file LOWMEM.SCR)" | grep -a -x -A1 'C:\\>TRELLMOD 1 > LOWMEM.OUT' | tail -1)
[ "$below" = 'Not enough memory' ] || fail "no memory message on the screen below the command: '$below'"
echo "start-up code runs on a 386 and says a lack of memory on the screen"
