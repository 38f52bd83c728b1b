#!/usr/bin/env bash
# TRELLMOD.COM must run on any 386, with or without a floating-point coprocessor: its code
# may hold no x87 instruction and no instruction that came after the 386. The check reads the
# disassembly of the ELF from which the .COM image is made; it first proves on a sample that
# it catches such instructions.
set -u
elf="${TRELLMOD_BINARY_DIR:?}/dos/TRELLMOD.elf"
command -v objdump >/dev/null 2>&1 || { echo "objdump not installed"; exit 77; }
[ -f "$elf" ] || { echo "TRELLMOD.COM not built"; exit 77; }

# Instructions introduced with the 486 and later, and the multi-byte NOP (0F 1F) that
# assemblers use as padding for newer processors.
newer='^(bswap|cmpxchg.*|xadd.*|invd|wbinvd|invlpg|cpuid|rdtsc.*|rdmsr|wrmsr|rsm|rdpmc|cmov.*|ud2|sysenter|sysexit|syscall|sysret|nop[wl]|endbr32|endbr64|popcnt|lzcnt|tzcnt|movbe|crc32.*|prefetch.*|[lms]fence|clflush.*|pause|emms)$'

# Prints every instruction of the object file that a 386 without coprocessor cannot run.
forbidden_instructions() {
    objdump -d -M i8086 --no-show-raw-insn "$1" |
        awk -F'\t' 'NF >= 2 { print $2 }' |
        awk -v newer="$newer" '{
            m = $1
            if (m ~ /^(rep|repz|repnz|repe|repne|lock|data16|data32|addr16|addr32|[c-gs]s)$/ && NF > 1) m = $2
            if (m ~ /^f/ || m == "wait" || m ~ newer || m == "(bad)" || $0 ~ /%(st|mm|xmm|ymm)/) print
        }'
}

sample_dir=$(mktemp -d)
trap 'rm -rf "$sample_dir"' EXIT
cat >"$sample_dir/sample.s" <<'ASM'
    .code16
    movl %eax, %ebx
    fld1
    fwait
    bswap %eax
    cmovne %ax, %bx
    nopw (%bx)
    xaddl %eax, %ebx
    addl $1, %eax
ASM
as --32 -o "$sample_dir/sample.o" "$sample_dir/sample.s" || { echo "cannot assemble the sample"; exit 1; }
caught=$(forbidden_instructions "$sample_dir/sample.o" | awk '{ print $1 }' | tr '\n' ' ')
if [ "$caught" != "fld1 fwait bswap cmovne nopw xadd " ]; then
    echo "FAIL: the check does not tell 386 instructions from newer ones: caught '$caught'"
    exit 1
fi

found=$(forbidden_instructions "$elf")
if [ -n "$found" ]; then
    echo "FAIL: TRELLMOD.COM holds instructions a 386 without coprocessor cannot run:"
    echo "$found"
    exit 1
fi
echo "TRELLMOD.COM: 386 integer instructions only"
