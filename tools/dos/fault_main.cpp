// FAULT.COM BREAK|FAIL N: stays resident and makes the N-th write to standard output (INT 21h
// AH=40h, BX=1) from then on meet what DOS does on a real machine but DOSBox never does:
//   BREAK  DOS has seen Ctrl-C: it calls INT 23h with the caller's registers and stack; should
//          the handler return, the write goes ahead.
//   FAIL   a critical error: DOS calls INT 24h (write fault on drive C:, fail allowed). When
//          the handler answers "fail" (AL = 3), the write returns error 53h (fail on INT 24h)
//          with the carry flag set; any other answer lets the write go ahead.
// Later writes, and the writes of any other handle, pass to DOS unchanged.
#include "platform/command_line.h"
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "setup/program.h"
#include "tools/dos/dos_file.h"

extern "C" {
FarPtr fault_previous_dos;  // the INT 21h handler that the hook passes calls on to
uint16_t fault_countdown;   // writes to standard output until the fault; 0: done
uint8_t fault_mode;         // fault_break or fault_fail
void fault_dos_hook();
extern char __program_paragraphs[];  // NOLINT(bugprone-reserved-identifier): set by com.ld
}

constexpr uint8_t fault_break = 1;
constexpr uint8_t fault_fail = 2;

asm(R"(
    .code16
    .text
    .globl fault_dos_hook
fault_dos_hook:
    cmpb $0x40, %ah
    jne .Lpass
    cmpw $1, %bx
    jne .Lpass
    cmpw $0, %cs:fault_countdown
    je .Lpass
    decw %cs:fault_countdown
    jnz .Lpass
    cmpb $1, %cs:fault_mode
    jne .Lcritical
    int $0x23
    jmp .Lpass
.Lcritical:
    pushw %ax
    pushw %di
    movw $0x3901, %ax     # AH: write, fail/retry/ignore allowed; AL: drive C:
    movw $0x000A, %di     # write fault
    int $0x24
    cmpb $3, %al
    popw %di
    popw %ax
    jne .Lpass
    movw $0x53, %ax       # fail on INT 24h
    stc
    lret $2
.Lpass:
    ljmp *%cs:fault_previous_dos
    .code16gcc
)");

namespace {

constexpr uint8_t dos_vector = 0x21;
constexpr uint8_t keep_resident = 0x31;  // INT 21h AH=31h: AL exit code, DX paragraphs

[[noreturn]] void stay_resident() {
    const uint16_t ax = static_cast<uint16_t>(keep_resident << 8);
    const uint16_t dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__program_paragraphs));
    asm volatile("int $0x21" : : "a"(ax), "d"(dx) : "memory");
    __builtin_unreachable();
}

bool parse_count(const String255& word, uint16_t& count) {
    count = 0;
    for (uint8_t i = 0; i < word.length; ++i) {
        if (word.chars[i] < '0' || word.chars[i] > '9' || count > 999) {
            return false;
        }
        count = static_cast<uint16_t>(count * 10 + (word.chars[i] - '0'));
    }
    return count > 0;
}

}  // namespace

void trellmod_main() {
    String255 word;
    param_str(1, word);
    if (word == StrView("BREAK")) {
        fault_mode = fault_break;
    } else if (word == StrView("FAIL")) {
        fault_mode = fault_fail;
    } else {
        tool::finish(1);
    }
    param_str(2, word);
    if (!parse_count(word, fault_countdown)) {
        tool::finish(1);
    }
    fault_previous_dos = platform::dos_get_vector(dos_vector);
    platform::dos_set_vector(dos_vector,
                             dos::near_to_far(reinterpret_cast<const void*>(&fault_dos_hook)));
    stay_resident();
}
