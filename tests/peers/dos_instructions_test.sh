#!/usr/bin/env bash
# TRELLMOD.COM must run on any 386, with or without a floating-point coprocessor: its code
# may hold no x87 instruction and no instruction that came after the 386. Before any of that
# runs, the start-up code's processor check must run on an 8086 or a 286 as well, to refuse
# them: from the entry to the call of the check, the check and its message path hold only
# 8086 instructions. The checks read the disassembly of the ELF from which the .COM image is
# made; each first proves on a sample that it catches what it looks for.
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

# Prints every instruction of the disassembly on stdin that an 8086 cannot run, judged by its
# first opcode byte after any 8086 prefix (segment override, LOCK, REP): 0Fh opens the 286's
# and later two-byte opcodes; 60h-6Fh are the 80186's PUSHA, POPA, BOUND, PUSH and IMUL with
# an immediate, INS and OUTS, and the 386's FS, GS, operand- and address-size prefixes;
# C0h/C1h shift by an immediate count, C8h/C9h are ENTER and LEAVE (80186); D8h-DFh are x87.
not_8086() {
    awk -F'\t' 'NF >= 3 && $3 != "" {
        n = split($2, bytes, " ")
        i = 1
        while (i < n && bytes[i] ~ /^(26|2e|36|3e|f0|f2|f3)$/) i++
        op = bytes[i]
        if (op ~ /^(0f|6[0-9a-f]|c[0189]|d[89a-f])$/) print $3
    }'
}

# Disassembles the symbol's bytes, as many as its size in the symbol table says, or as many
# as the third argument gives for a symbol without a size (the entry).
disassemble_symbol() {
    local file=$1 symbol=$2 address size
    read -r address size < <(nm -S "$file" | awk -v s="$symbol" '$NF == s { print $1, (NF == 4 ? $2 : "") }')
    size=${size:-${3:-}}
    [ -n "$size" ] || { echo "FAIL: no symbol $symbol with a size in $file" >&2; return 1; }
    objdump -d -M i8086 --start-address=$((16#$address)) --stop-address=$((16#$address + 16#$size)) "$file"
}

cat >"$sample_dir/old.s" <<'ASM'
    .code16
    pushfw
    popw %ax
    andw $0x0fff, %ax
    shlw %ax
    movw %cs:2(%bx,%si), %dx
    rep movsb
    int $0x21
    ret
    movl %eax, %ebx
    movw (%ebx), %ax
    pushw $1
    shlw $4, %ax
    pusha
    enter $4, $0
    leave
    imulw $3, %ax, %bx
    insb
    movw %fs:(%bx), %ax
    movzbw %al, %ax
    pushw %fs
    fld1
ASM
as --32 -o "$sample_dir/old.o" "$sample_dir/old.s" || { echo "cannot assemble the 8086 sample"; exit 1; }
caught=$(objdump -d -M i8086 "$sample_dir/old.o" | not_8086 | awk '{ print $1 }' | tr '\n' ' ')
if [ "$caught" != "mov mov push shl pusha enter leave imul insb mov movzbw push fld1 " ]; then
    echo "FAIL: the check does not tell 8086 instructions from newer ones: caught '$caught'"
    exit 1
fi

# From the entry to the call of the check: 8086 code, and the call is the first one.
entry=$(disassemble_symbol "$elf" _start 40) || exit 1
before_check=$(awk '/^ *[0-9a-f]+:/ { print; if ($0 ~ /\tcall/) exit }' <<<"$entry")
grep -q 'call.*<trellmod_require_386>$' <<<"$(tail -1 <<<"$before_check")" ||
    { echo "FAIL: the entry does not call the processor check before anything else:"; echo "$before_check"; exit 1; }
checked=$before_check
for routine in trellmod_require_386 trellmod_refuse_start; do
    checked+=$'\n'$(disassemble_symbol "$elf" $routine) || exit 1
done
found=$(not_8086 <<<"$checked")
if [ -n "$found" ]; then
    echo "FAIL: the processor check or its message path holds instructions an 8086 cannot run:"
    echo "$found"
    exit 1
fi
echo "TRELLMOD.COM: the processor check and its message path are 8086 code"
