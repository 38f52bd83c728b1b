// FAULT.COM BREAK|FAIL N: stays resident and makes the N-th write to standard output (INT 21h
// AH=40h, BX=1) from then on meet what DOS does on a real machine but DOSBox never does:
//   BREAK  DOS has seen Ctrl-C: it calls INT 23h with the caller's registers and stack; should
//          the handler return, the write goes ahead.
//   FAIL   a critical error: DOS calls INT 24h (write fault on drive 1, fail allowed). When
//          the handler answers "fail" (AL = 3), the write returns error 53h (fail on INT 24h)
//          with the carry flag set; any other answer lets the write go ahead.
// Later writes, and the writes of any other handle, pass to DOS unchanged.
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"
#include "text/command_line.h"
#include "tools/dos/dos_file.h"

extern "C" {
FarPtr fault_previous_dos;  // the INT 21h handler that the hook passes calls on to
uint16_t fault_countdown;   // writes to standard output until the fault; 0: done
uint8_t fault_mode;         // fault_break or fault_fail
void fault_dos_hook();
}

constexpr uint8_t fault_break = 1;
constexpr uint8_t fault_fail = 2;

namespace {

// The drive that the critical error names (AL for INT 24h; 0 is A:).
constexpr uint8_t fault_drive = 1;

// Top-level assembly takes no operands, so the facts that the hook needs become assembler
// symbols here, made from their named constants. Nothing calls this function: only the
// assembler reads its body, and the linker drops its code.
// cppcheck-suppress unusedFunction ; the assembler alone reads it
[[gnu::used]] void name_hook_facts() {
    asm(".set fault_write_handle, %c0\n\t"
        ".set fault_stdout_handle, %c1\n\t"
        ".set fault_break_mode, %c2\n\t"
        ".set fault_ctrl_c_int, %c3\n\t"
        ".set fault_critical_call, %c4\n\t"
        ".set fault_write_fault, %c5\n\t"
        ".set fault_critical_error_int, %c6\n\t"
        ".set fault_critical_fail, %c7\n\t"
        ".set fault_error_code, %c8"
        :
        : "i"(dos::write_handle), "i"(dos::stdout_handle), "i"(fault_break), "i"(dos::ctrl_c_int),
          "i"(make_word(dos::critical_write | dos::critical_fail_allowed |
                            dos::critical_retry_allowed | dos::critical_ignore_allowed,
                        fault_drive)),
          "i"(dos::critical_write_fault), "i"(dos::critical_error_int), "i"(dos::critical_fail),
          "i"(dos::error_fail_on_int24));
}

}  // namespace

asm(R"(
    .code16
    .text
    .globl fault_dos_hook
fault_dos_hook:
    cmpb $fault_write_handle, %ah
    jne .Lpass
    cmpw $fault_stdout_handle, %bx
    jne .Lpass
    cmpw $0, %cs:fault_countdown
    je .Lpass
    decw %cs:fault_countdown
    jnz .Lpass
    cmpb $fault_break_mode, %cs:fault_mode
    jne .Lcritical
    int $fault_ctrl_c_int
    jmp .Lpass
.Lcritical:
    pushw %ax
    pushw %di
    movw $fault_critical_call, %ax  # AH: a write, fail/retry/ignore allowed; AL: the drive
    movw $fault_write_fault, %di
    int $fault_critical_error_int
    cmpb $fault_critical_fail, %al
    popw %di
    popw %ax
    jne .Lpass
    movw $fault_error_code, %ax
    stc
    lret $2
.Lpass:
    ljmp *%cs:fault_previous_dos
    .code16gcc
)");

namespace {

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

void program_main() {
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
    fault_previous_dos = platform::dos_get_vector(dos::function_int);
    platform::dos_set_vector(dos::function_int,
                             dos::near_to_far(reinterpret_cast<const void*>(&fault_dos_hook)));
    tool::stay_resident();
}
