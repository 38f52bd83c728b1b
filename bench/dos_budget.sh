#!/usr/bin/env bash
# Measures TRELLMOD.COM's budgets: the size of the .COM file and the conventional memory the
# program occupies while it runs (its memory block and its copy of the environment, with their
# arena headers). The memory figure is taken inside DOSBox by MEMUSE.COM, which runs the
# program during a whole successful setup against DOSBox's own modem and asks DOS for the
# largest free block at the moment the program ends. The same run shows how deep the main
# stack and the serial interrupt's private stack went (a lower bound: the start-up code clears
# both, and MEMUSE finds the lowest byte that changed).
#
# Usage: bench/dos_budget.sh [BUILD_DIR]     (default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
TRELLMOD_BINARY_DIR=$build
. "$source_dir/tests/support/dosbox.sh"
dos_setup

symbol() { printf '%d' "0x$(nm "$build/dos/TRELLMOD.elf" | awk -v s="$1" '$3 == s { print $1 }')"; }
hex() { printf '%04X' "$1"; }
main_stack="$(hex "$(symbol __heap_end)")-$(hex "$(symbol __stack_top)")"
isr_stack="$(hex "$(symbol trellmod_interrupt_stack)")-$(hex "$(symbol trellmod_interrupt_stack_top)")"

dos_run "modem listenport:$(free_tcp_port)" disabled <<DOS
KEYS Y
MEMUSE MEM.TXT $main_stack $isr_stack C:\TRELLMOD.COM 1
DOS
line=$(tr -d '\r' <"$(dos_file MEM.TXT)")
field() { printf '%d' "0x$(sed -n "s/.* $1=\([0-9A-F]*\).*/\1/p" <<<"$line")"; }
depth() { printf '%d' "0x$(sed -n "s/.* STACK=$1:\([0-9A-F]*\).*/\1/p" <<<"$line")"; }
[ "$(field EXIT)" = 0 ] || fail "the measured run did not end with exit code 0: $line"

com_size=$(stat -c %s "$build/TRELLMOD.COM")
image=$(($(symbol __image_end) - 256))
bss=$(($(symbol __bss_end) - $(symbol __bss_start)))
heap=$(symbol __heap_size)
stack=$(symbol __stack_size)
block=$(($(symbol __program_paragraphs) * 16))
used=$(field USED)

printf 'TRELLMOD.COM file size:              %6d bytes\n' "$com_size"
printf 'conventional memory while running:   %6d bytes (%d KiB)\n' "$used" $(((used + 1023) / 1024))
printf '  program block:                     %6d bytes = PSP 256 + image %d + BSS %d + heap %d + stack %d\n' \
    "$block" "$image" "$bss" "$heap" "$stack"
printf '  environment copy and arena headers:%6d bytes\n' $((used - block))
printf 'deepest stack use seen:              %6d of %d bytes (main), %d of %d bytes (interrupt)\n' \
    "$(depth "$main_stack")" "$stack" "$(depth "$isr_stack")" \
    $(($(symbol trellmod_interrupt_stack_top) - $(symbol trellmod_interrupt_stack)))
