// MS-DOS services (INT 21h) for the real-mode program, and its start-up block: the command
// tail in the PSP and the environment block that the PSP names.
#include "platform/dos.h"

#include "platform/dos/segments.h"
#include "platform/psp.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"

namespace {

constexpr uint16_t mcb_size = 3;  // word in the block's arena header
constexpr uint16_t paragraph = 16;

// A .COM program's PSP is at offset 0 of its own segment.
uint16_t psp_segment() {
    return dos::code_segment();
}

}  // namespace

extern "C" {
// The handler that the Ctrl-Break entry runs; set by dos_set_break_handler.
platform::BreakHandler trellmod_break_handler;
void trellmod_break_entry();
}

// DOS runs INT 23h when it sees Ctrl-Break or Ctrl-C during character I/O, with the registers
// and the stack of the interrupted DOS call, which is the program's own stack. The entry
// addresses the program's data and runs the registered handler, which ends the program
// through its exit procedures (so the serial port is restored first). Should the handler
// ever return, RETF with the carry flag set asks DOS to end the program.
asm(R"(
    .code16
    .text
    .globl trellmod_break_entry
trellmod_break_entry:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    cld
    calll *trellmod_break_handler
    stc
    lret
    .code16gcc
)");

namespace platform {

// INT 21h AH=2Ch: get system time.
void dos_get_time(DosTime& time) {
    uint16_t ax = make_word(dos::get_time, 0);
    uint16_t cx;
    uint16_t dx;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "=c"(cx), "=d"(dx)
                 : [interrupt] "i"(dos::function_int)
                 : "cc");
    time.hours = high_byte(cx);
    time.minutes = low_byte(cx);
    time.seconds = high_byte(dx);
    time.hundredths = low_byte(dx);
}

// INT 21h AH=35h: get interrupt vector.
FarPtr dos_get_vector(uint8_t vector) {
    uint16_t ax = make_word(dos::get_vector, vector);
    uint16_t segment;
    uint16_t offset;
    // The answer comes in ES:BX; ES must be the program's segment again afterwards.
    asm volatile("pushw %%es\n\tint %[interrupt]\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(segment), "=b"(offset)
                 : [interrupt] "i"(dos::function_int)
                 : "cc");
    return FarPtr{offset, segment};
}

// INT 21h AH=25h: set interrupt vector.
void dos_set_vector(uint8_t vector, FarPtr handler) {
    uint16_t ax = make_word(dos::set_vector, vector);
    // The handler goes in DS:DX; DS must be the program's segment again afterwards.
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint %[interrupt]\n\tpopw %%ds"
                 : "+a"(ax)
                 : "r"(handler.segment), "d"(handler.offset), [interrupt] "i"(dos::function_int)
                 : "cc", "memory");
}

// INT 21h AH=40h: write to a file or device.
uint16_t dos_write_handle(uint16_t handle, const uint8_t* data, uint16_t count, uint16_t& written) {
    uint16_t ax = make_word(dos::write_handle, 0);
    bool failed;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(count),
                   "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data))),
                   [interrupt] "i"(dos::function_int)
                 : "memory");
    if (failed) {
        written = 0;
        return ax;
    }
    written = ax;
    return 0;
}

// INT 21h AX=4400h: get device information.
uint16_t dos_device_info(uint16_t handle, uint16_t& info) {
    uint16_t ax = dos::ioctl_device_info;
    uint16_t dx;
    bool failed;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "=d"(dx), "=@ccc"(failed)
                 : "b"(handle), [interrupt] "i"(dos::function_int));
    if (failed) {
        return ax;
    }
    info = dx;
    return 0;
}

// INT 21h AH=06h: direct console output. DL = FFh would ask for a key instead, so that one
// character is not written.
void dos_direct_console_output(uint8_t ch) {
    if (ch == dos::direct_console_input_request) {
        return;
    }
    uint16_t ax = make_word(dos::direct_console_io, 0);
    uint16_t dx = ch;
    asm volatile("int %[interrupt]"
                 : "+a"(ax)
                 : "d"(dx), [interrupt] "i"(dos::function_int)
                 : "cc");
}

// INT 21h AH=4Ch: terminate with an exit code.
void dos_terminate(uint8_t exit_code) {
    const uint16_t ax = make_word(dos::terminate, exit_code);
    asm volatile("int %[interrupt]" : : "a"(ax), [interrupt] "i"(dos::function_int) : "memory");
    __builtin_unreachable();
}

// INT 21h AX=E400h: DoubleDOS status; plain DOS leaves AL 0 for an unknown function.
uint8_t dos_doubledos_status() {
    uint16_t ax = dos::doubledos_status;
    asm volatile("int %[interrupt]" : "+a"(ax) : [interrupt] "i"(dos::function_int) : "cc");
    return low_byte(ax);
}

uint8_t dos_command_tail(char* buffer, uint8_t capacity) {
    const uint16_t segment = psp_segment();
    uint8_t length = dos::far_read_byte(segment, psp::tail_length);
    if (length > capacity) {
        length = capacity;
    }
    for (uint8_t i = 0; i < length; ++i) {
        buffer[i] =
            static_cast<char>(dos::far_read_byte(segment, static_cast<uint16_t>(psp::tail + i)));
    }
    return length;
}

uint16_t dos_environment_size() {
    const uint16_t environment = dos::far_read_word(psp_segment(), psp::environment);
    if (environment == 0) {
        return 0;
    }
    // The block's size in paragraphs is in the memory arena header just below it.
    const uint32_t size =
        uint32_t{dos::far_read_word(static_cast<uint16_t>(environment - 1), mcb_size)} * paragraph;
    return size > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(size);
}

char dos_environment_byte(uint16_t offset) {
    if (offset >= dos_environment_size()) {
        return '\0';
    }
    const uint16_t environment = dos::far_read_word(psp_segment(), psp::environment);
    return static_cast<char>(dos::far_read_byte(environment, offset));
}

// INT 21h AH=25h on vector 23h: the Ctrl-Break exit address.
void dos_set_break_handler(BreakHandler handler) {
    trellmod_break_handler = handler;
    dos_set_vector(dos::ctrl_c_int,
                   dos::near_to_far(reinterpret_cast<const void*>(&trellmod_break_entry)));
}

}  // namespace platform
