// The DOS services of platform/dos.h on the software PC.
#include "platform/dos.h"

#include <algorithm>
#include <cstdint>

#include "platform/day_clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"

namespace platform {
namespace {

// The start of a service: the machine is touched, then the call is logged.
pc::Machine& enter_dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                       std::uint16_t dx = 0) {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    machine.log_service(pc::ServiceCall{dos::function_int, ax, bx, cx, dx});
    return machine;
}

// Device information words as DOS reports them: the console (a character device that is
// standard input and output, not at end of file) and a file on drive C that has been written.
constexpr std::uint16_t console_device_info = 0x80D3;
constexpr std::uint16_t file_on_drive_c_info = 0x0002;

}  // namespace

// INT 21h AH=2Ch: get system time. Reading the clock is where a polling program waits, so the
// clock moves on to its next event before it is read.
void dos_get_time(DosTime& time) {
    pc::Machine& machine = enter_dos(make_word(dos::get_time, 0));
    machine.idle();
    // A polling program reads the same time many times over: the fields of the last reading
    // are kept.
    static std::int32_t last_reading = -1;
    static DosTime last_time{};
    const std::int32_t hundredths = machine.dos_time_hundredths();
    if (hundredths != last_reading) {
        last_reading = hundredths;
        last_time.hundredths = static_cast<uint8_t>(hundredths % day_clock::hundredths_per_second);
        last_time.seconds = static_cast<uint8_t>(hundredths / day_clock::hundredths_per_second %
                                                 day_clock::seconds_per_minute);
        last_time.minutes = static_cast<uint8_t>(hundredths / day_clock::hundredths_per_minute %
                                                 day_clock::minutes_per_hour);
        last_time.hours = static_cast<uint8_t>(hundredths / day_clock::hundredths_per_hour);
    }
    time = last_time;
}

// INT 21h AH=35h: get interrupt vector.
FarPtr dos_get_vector(uint8_t vector) {
    return enter_dos(make_word(dos::get_vector, vector)).vector(vector);
}

// INT 21h AH=25h: set interrupt vector.
void dos_set_vector(uint8_t vector, FarPtr handler) {
    enter_dos(make_word(dos::set_vector, vector), 0, 0, handler.offset).set_vector(vector, handler);
}

// INT 21h AH=40h: write to a file or device.
uint16_t dos_write_handle(uint16_t handle, const uint8_t* data, uint16_t count, uint16_t& written) {
    return enter_dos(make_word(dos::write_handle, 0), handle, count)
        .write_handle(handle, data, count, written);
}

// INT 21h AX=4400h: get device information.
uint16_t dos_device_info(uint16_t handle, uint16_t& info) {
    const pc::Machine& machine = enter_dos(dos::ioctl_device_info, handle);
    bool console;
    if (handle == dos::stdin_handle) {
        console = machine.config().stdin_is_console;
    } else if (handle == dos::stdout_handle) {
        console = machine.config().stdout_is_console;
    } else {
        return dos::error_invalid_handle;
    }
    info = console ? console_device_info : file_on_drive_c_info;
    return 0;
}

// INT 21h AH=06h: direct console output of one character, drawn by the console driver.
void dos_direct_console_output(uint8_t ch) {
    pc::Machine& machine = enter_dos(make_word(dos::direct_console_io, 0), 0, 0, ch);
    if (ch == dos::direct_console_input_request) {
        return;
    }
    machine.screen().teletype(ch);
}

// INT 21h AH=4Ch: terminate the process with an exit code.
void dos_terminate(uint8_t exit_code) {
    enter_dos(make_word(dos::terminate, exit_code)).terminate(exit_code);
}

// INT 21h AX=E400h: DoubleDOS status. Plain DOS leaves AL at 0 for a function it does not know.
uint8_t dos_doubledos_status() {
    const pc::Machine& machine = enter_dos(dos::doubledos_status);
    return machine.config().multitasker == pc::MultitaskerKind::doubledos
               ? multitasker::doubledos_present_1
               : 0;
}

// The command tail from the PSP.
uint8_t dos_command_tail(char* buffer, uint8_t capacity) {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    const std::string& tail = machine.command_tail();
    std::size_t length = tail.size() < capacity ? tail.size() : capacity;
    for (std::size_t i = 0; i < length; ++i) {
        buffer[i] = tail[i];
    }
    return static_cast<uint8_t>(length);
}

// One byte of the environment block.
char dos_environment_byte(uint16_t offset) {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    const std::string& block = machine.environment_block();
    return offset < block.size() ? block[offset] : '\0';
}

// The environment block's size, as the memory arena header below it gives it on DOS.
std::uint16_t dos_environment_size() {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    const std::size_t size = machine.environment_block().size();
    return static_cast<std::uint16_t>(std::min<std::size_t>(size, UINT16_MAX));
}

// INT 21h AX=2523h: set the Ctrl-Break exit address.
void dos_set_break_handler(BreakHandler handler) {
    enter_dos(make_word(dos::set_vector, dos::ctrl_c_int)).set_break_handler(handler);
}

}  // namespace platform
