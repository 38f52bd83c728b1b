// INT 21h: the DOS services that TRELLMOD.COM and the DOS test tools call, with DOS's
// register conventions. Each reads its arguments from minidos_caller and leaves its answer
// there; an unknown function leaves AL 0, as DOS does, and is recorded for the test.
#include "platform/bios.h"
#include "platform/day_clock.h"
#include "platform/dos/segments.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"
#include "tools/dos/bios_clock.h"
#include "tools/minidos/debug_console.h"
#include "tools/minidos/far_memory.h"
#include "tools/minidos/files.h"
#include "tools/minidos/kernel.h"
#include "tools/minidos/program.h"
#include "tools/minidos/registers.h"

namespace minidos {

namespace {

constexpr uint8_t name_capacity = 80;  // a path as the tools pass one
// DOS's units of the day, unsigned for the tick arithmetic below.
constexpr uint32_t hundredths_per_day = day_clock::hundredths_per_day;
constexpr uint32_t hundredths_per_second = day_clock::hundredths_per_second;
constexpr uint32_t seconds_per_minute = day_clock::seconds_per_minute;
constexpr uint32_t minutes_per_hour = day_clock::minutes_per_hour;

CallerRegisters& caller = minidos_caller;

void answer(uint16_t error) {
    if (error == 0) {
        caller.succeed();
    } else {
        caller.fail(error);
    }
}

// A NUL-ended name at the caller's DS:DX, cut at name_capacity.
void caller_name(char* out) {
    uint8_t length = 0;
    for (; length + 1 < name_capacity; ++length) {
        const char c = static_cast<char>(
            dos::far_read_byte(caller.ds, static_cast<uint16_t>(caller.dx() + length)));
        if (c == '\0') {
            break;
        }
        out[length] = c;
    }
    out[length] = '\0';
}

void write_stdout(uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t written = 0;
    file_write(dos::stdout_handle, segment, offset, count, written);
}

// AH=02h and AH=06h write their one character from DL; it goes to standard output.
void write_stdout_char(uint8_t ch) {
    static uint8_t one;
    one = ch;
    write_stdout(dos::code_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&one)), 1);
}

// AH=06h with DL = FFh: a key if one waits (ZF clear, AL the character), else ZF set, AL 0.
void direct_console_input() {
    if (platform::bios_key_waiting()) {
        caller.set_al(static_cast<uint8_t>(platform::bios_read_key()));
        caller.flags = static_cast<uint16_t>(caller.flags & ~zero_flag);
    } else {
        caller.set_al(0);
        caller.flags = static_cast<uint16_t>(caller.flags | zero_flag);
    }
}

// AH=09h: the text up to '$'.
void write_string() {
    uint16_t end = caller.dx();
    while (dos::far_read_byte(caller.ds, end) != dos::write_string_end) {
        ++end;
    }
    write_stdout(caller.ds, caller.dx(), static_cast<uint16_t>(end - caller.dx()));
}

// AH=2Ch: the time of day from the BIOS's tick count (INT 1Ah AH=00h), the day's ticks
// spread evenly over its hundredths, as DOS's clock driver does. The call also reads and
// clears the BIOS's midnight flag, which a DOS with a calendar would count as a new day.
void get_time() {
    uint16_t ax = make_word(bios::time_read_ticks, 0);
    uint16_t cx;
    uint16_t dx;
    asm volatile("int %[vector]"
                 : "+a"(ax), "=c"(cx), "=d"(dx)
                 : [vector] "i"(bios::time_of_day_int)
                 : "cc");
    const uint32_t ticks = (uint32_t{cx} << 16 | dx) % bios_clock::ticks_per_day;
    // ticks * 8640000 / 1573040 without overflowing 32 bits: the ratio is 108000 / 19663.
    constexpr uint32_t numerator = 108000;
    constexpr uint32_t denominator = 19663;
    static_assert(bios_clock::ticks_per_day / denominator * numerator == hundredths_per_day);
    const uint32_t hundredths =
        ticks / denominator * numerator + ticks % denominator * numerator / denominator;
    const uint32_t seconds = hundredths / hundredths_per_second;
    const uint32_t minutes = seconds / seconds_per_minute;
    caller.set_cx(make_word(static_cast<uint8_t>(minutes / minutes_per_hour),
                            static_cast<uint8_t>(minutes % minutes_per_hour)));
    caller.set_dx(make_word(static_cast<uint8_t>(seconds % seconds_per_minute),
                            static_cast<uint8_t>(hundredths % hundredths_per_second)));
    caller.set_al(0);
}

// AH=25h and AH=35h.
void set_vector() {
    write_vector(caller.al(), far_address(caller.ds, caller.dx()));
}

void get_vector() {
    const uint32_t handler = read_vector(caller.al());
    caller.es = static_cast<uint16_t>(handler >> 16);
    caller.set_bx(static_cast<uint16_t>(handler));
}

void create_file() {
    char name[name_capacity];
    caller_name(name);
    uint16_t handle = 0;
    const uint16_t error = minidos::file_create(name, handle);
    answer(error);
    if (error == 0) {
        caller.set_ax(handle);
    }
}

void open_file() {
    char name[name_capacity];
    caller_name(name);
    uint16_t handle = 0;
    const uint16_t error = minidos::file_open(name, caller.al(), handle);
    answer(error);
    if (error == 0) {
        caller.set_ax(handle);
    }
}

void write_handle() {
    uint16_t written = 0;
    const uint16_t error = file_write(caller.bx(), caller.ds, caller.dx(), caller.cx(), written);
    answer(error);
    if (error == 0) {
        caller.set_ax(written);
    }
}

void seek_file() {
    const int32_t distance = static_cast<int32_t>(uint32_t{caller.cx()} << 16 | caller.dx());
    uint32_t position = 0;
    const uint16_t error = file_seek(caller.bx(), caller.al(), distance, position);
    answer(error);
    if (error == 0) {
        caller.set_ax(static_cast<uint16_t>(position));
        caller.set_dx(static_cast<uint16_t>(position >> 16));
    }
}

void device_info() {
    uint16_t info = 0;
    const uint16_t error = file_device_info(caller.bx(), info);
    answer(error);
    if (error == 0) {
        caller.set_dx(info);
    }
}

void resize_block() {
    uint16_t largest = 0;
    const uint16_t error = memory_resize(caller.es, caller.bx(), largest);
    answer(error);
    if (error != 0) {
        caller.set_bx(largest);
    }
}

}  // namespace

}  // namespace minidos

extern "C" void minidos_dos_function() {
    using namespace minidos;
    switch (caller.ah()) {
        case dos::terminate_program:
            program_terminate(0);
        case dos::char_output:
            write_stdout_char(caller.dl());
            break;
        case dos::direct_console_io:
            if (caller.dl() == dos::direct_console_input_request) {
                direct_console_input();
            } else {
                write_stdout_char(caller.dl());
            }
            break;
        case dos::write_string:
            write_string();
            break;
        case dos::set_vector:
            set_vector();
            break;
        case dos::get_time:
            get_time();
            break;
        case dos::get_vector:
            get_vector();
            break;
        case dos::create_file:
            create_file();
            break;
        case dos::open_file:
            open_file();
            break;
        case dos::close_file:
            answer(file_close(caller.bx()));
            break;
        case dos::write_handle:
            write_handle();
            break;
        case dos::seek_file:
            seek_file();
            break;
        case dos::ioctl:
            if (caller.ax() == dos::ioctl_device_info) {
                device_info();
            } else {
                record_unknown(caller.ax());
                caller.fail(dos::error_invalid_function);
            }
            break;
        case dos::resize_block:
            resize_block();
            break;
        case dos::terminate:
            program_terminate(caller.al());
        default:
            record_unknown(caller.ax());
            caller.set_al(0);
            break;
    }
}
