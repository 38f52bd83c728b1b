// MEMUSE.COM FILE [LO-HI ...] PROGRAM [ARGUMENTS]: runs PROGRAM (a path with its extension)
// and appends to FILE how much conventional memory it occupied while it ran, how deep it used
// each stack area LO-HI (offsets in its segment, hexadecimal), and how many bytes it wrote to
// standard output, on one line (all figures hexadecimal):
//   PROGRAM FREE=before DURING=while-running USED=difference EXIT=code OUT=bytes
//   STACK=LO-HI:depth ...
// "While running" is the moment the program asks DOS to end (INT 21h AH=4Ch), when all that
// it allocated is still its own: MEMUSE hooks INT 21h for the child's run and asks DOS there
// for the largest free block and the child's PSP. A stack's depth is read from the child's
// memory after it ended: the distance from HI down to the lowest byte that is no longer 0
// (the start-up code clears the stack areas), so it is a lower bound. The output count adds
// up the counts of the child's writes to handle 1 (INT 21h AH=40h), whatever that handle
// reaches, the screen or a file: a benchmark with output on the screen learns from it whether
// every byte was written.
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"
#include "text/command_line.h"
#include "tools/dos/dos_file.h"

extern "C" {
FarPtr memuse_previous_dos;     // the INT 21h handler that the hook passes calls on to
uint16_t memuse_free_at_exit;   // paragraphs, set by the hook
uint16_t memuse_child_segment;  // the ending program's PSP, set by the hook
uint32_t memuse_output_bytes;   // asked to be written to standard output, counted by the hook
void memuse_dos_hook();
}

namespace {

// Top-level assembly takes no operands, so the function numbers that the hook needs become
// assembler symbols here, made from their named constants. Nothing calls this function: only
// the assembler reads its body, and the linker drops its code.
// cppcheck-suppress unusedFunction ; the assembler alone reads it
[[gnu::used]] void name_hook_facts() {
    asm(".set memuse_terminate, %c0\n\t"
        ".set memuse_allocate, %c1\n\t"
        ".set memuse_allocate_all, %c2\n\t"
        ".set memuse_get_psp, %c3\n\t"
        ".set memuse_write, %c4\n\t"
        ".set memuse_stdout, %c5"
        :
        : "i"(dos::terminate), "i"(dos::allocate), "i"(dos::allocate_all), "i"(dos::get_psp),
          "i"(dos::write_handle), "i"(dos::stdout_handle));
}

}  // namespace

// INT 21h hook: on AH=4Ch (terminate) it first asks DOS, through the previous handler, for
// the largest free block (AH=48h with BX=FFFFh fails and answers in BX) and for the PSP of
// the ending program (AH=62h), then passes the call on unchanged. A write to handle 1 (AH=40h,
// BX=1) adds its count CX to the output count and goes on unchanged too.
asm(R"(
    .code16
    .text
    .globl memuse_dos_hook
memuse_dos_hook:
    cmpb $memuse_write, %ah
    jne 2f
    cmpw $memuse_stdout, %bx
    jne 1f
    addw %cx, %cs:memuse_output_bytes
    adcw $0, %cs:memuse_output_bytes+2
    jmp 1f
2:  cmpb $memuse_terminate, %ah
    jne 1f
    pushw %ax
    pushw %bx
    movb $memuse_allocate, %ah
    movw $memuse_allocate_all, %bx
    pushf
    lcall *%cs:memuse_previous_dos
    movw %bx, %cs:memuse_free_at_exit
    movb $memuse_get_psp, %ah
    pushf
    lcall *%cs:memuse_previous_dos
    movw %bx, %cs:memuse_child_segment
    popw %bx
    popw %ax
1:  ljmp *%cs:memuse_previous_dos
    .code16gcc
)");

namespace {

constexpr uint16_t paragraph = 16;
// The PSP's two file control blocks, which the child gets as ours (empty).
constexpr uint16_t psp_fcb1 = 0x5C;
constexpr uint16_t psp_fcb2 = 0x6C;

// The EXEC parameter block: environment (0 = a copy of ours), command tail and two FCBs.
struct __attribute__((packed)) ExecBlock {
    uint16_t environment;
    FarPtr tail;
    FarPtr fcb1;
    FarPtr fcb2;
};

uint16_t largest_free_paragraphs() {
    uint16_t ax = make_word(dos::allocate, 0);
    uint16_t bx = dos::allocate_all;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "+b"(bx)
                 : [interrupt] "i"(dos::function_int)
                 : "cc", "memory");
    return bx;
}

// INT 21h AX=4B00h: load and execute. DS:DX program name, ES:BX parameter block.
bool execute(const char* program, ExecBlock& block) {
    uint16_t ax = dos::exec_program;
    bool failed;
    asm volatile(
        "pushl %%ebp\n\t"
        "int %[interrupt]\n\t"
        "popl %%ebp"
        : "+a"(ax), "=@ccc"(failed)
        : "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(program))),
          "b"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&block))),
          [interrupt] "i"(dos::function_int)
        : "ecx", "esi", "edi", "memory");
    return !failed;
}

uint8_t last_exit_code() {
    uint16_t ax = make_word(dos::get_return_code, 0);
    asm volatile("int %[interrupt]" : "+a"(ax) : [interrupt] "i"(dos::function_int) : "cc");
    return low_byte(ax);
}

void add_number(tool::Line& line, const char* name, uint32_t value) {
    line.text(name);
    line.hex(static_cast<uint16_t>(value >> 16), 1);
    line.hex(static_cast<uint16_t>(value), 4);
}

// Reads "LO-HI" in hexadecimal; false when the word is something else.
bool parse_range(const String255& word, uint16_t& low, uint16_t& high) {
    uint16_t* bound = &low;
    low = 0;
    high = 0;
    bool digits = false;
    for (uint8_t i = 0; i < word.length; ++i) {
        const char ch = word.chars[i];
        uint16_t digit = 0;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<uint16_t>(ch - '0');
        } else if (ch >= 'A' && ch <= 'F') {
            digit = static_cast<uint16_t>(ch - 'A' + 10);
        } else if (ch == '-' && bound == &low && digits) {
            bound = &high;
            digits = false;
            continue;
        } else {
            return false;
        }
        *bound = static_cast<uint16_t>(*bound << 4 | digit);
        digits = true;
    }
    return bound == &high && digits && low < high;
}

// How far down from high the child's stack area reaches: the lowest byte that is not 0.
uint16_t stack_depth(uint16_t segment, uint16_t low, uint16_t high) {
    for (uint16_t at = low; at < high; ++at) {
        if (dos::far_read_byte(segment, at) != 0) {
            return static_cast<uint16_t>(high - at);
        }
    }
    return 0;
}

constexpr uint8_t max_ranges = 4;
uint16_t range_low[max_ranges];
uint16_t range_high[max_ranges];
uint8_t range_count;

char file_name[128];
char program[128];
uint8_t tail[128];  // length byte, text, CR
ExecBlock block;

}  // namespace

void program_main() {
    String255 word;
    param_str(1, word);
    if (word.empty() || word.length >= sizeof file_name) {
        tool::finish(1);
    }
    tool::to_cstring(word, file_name);
    uint16_t n = 2;
    for (;; ++n) {
        param_str(n, word);
        if (range_count == max_ranges ||
            !parse_range(word, range_low[range_count], range_high[range_count])) {
            break;
        }
        ++range_count;
    }
    if (word.empty() || word.length >= sizeof program) {
        tool::finish(1);
    }
    tool::to_cstring(word, program);

    uint8_t length = 0;
    for (++n; n <= param_count(); ++n) {
        param_str(n, word);
        if (length + word.length + 2 >= static_cast<int>(sizeof tail)) {
            tool::finish(1);
        }
        tail[1 + length++] = ' ';
        for (uint8_t i = 0; i < word.length; ++i) {
            tail[1 + length++] = word.chars[i];
        }
    }
    tail[0] = length;
    tail[1 + length] = '\r';

    const uint16_t segment = dos::code_segment();
    block.environment = 0;
    block.tail = FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)), segment};
    block.fcb1 = FarPtr{psp_fcb1, segment};
    block.fcb2 = FarPtr{psp_fcb2, segment};

    const uint32_t before = uint32_t{largest_free_paragraphs()} * paragraph;
    memuse_previous_dos = platform::dos_get_vector(dos::function_int);
    platform::dos_set_vector(dos::function_int,
                             dos::near_to_far(reinterpret_cast<const void*>(&memuse_dos_hook)));
    const bool ran = execute(program, block);
    platform::dos_set_vector(dos::function_int, memuse_previous_dos);
    if (!ran) {
        tool::finish(1);
    }
    const uint32_t during = uint32_t{memuse_free_at_exit} * paragraph;

    const uint16_t handle = tool::file_append(file_name);
    if (handle == 0) {
        tool::finish(1);
    }
    tool::Line line;
    line.text(program);
    add_number(line, " FREE=", before);
    add_number(line, " DURING=", during);
    // cppcheck-suppress duplicateExpression ; the hook changed the free memory in between
    add_number(line, " USED=", before - during);
    line.text(" EXIT=");
    line.hex(last_exit_code(), 2);
    add_number(line, " OUT=", memuse_output_bytes);
    for (uint8_t i = 0; i < range_count; ++i) {
        line.text(" STACK=");
        line.hex(range_low[i], 4);
        line.text("-");
        line.hex(range_high[i], 4);
        line.text(":");
        line.hex(stack_depth(memuse_child_segment, range_low[i], range_high[i]), 4);
    }
    line.write(handle);
    tool::file_close(handle);
    tool::finish(0);
}
