// Programs: load, run, end; and the memory arena they live in.
#include "tools/minidos/program.h"

#include "platform/control_chars.h"
#include "platform/dos/segments.h"
#include "platform/service_numbers.h"
#include "tools/minidos/far_memory.h"
#include "tools/minidos/files.h"
#include "tools/minidos/floppy.h"
#include "tools/minidos/kernel.h"

namespace minidos {

namespace {

// The environment every program gets: COMSPEC as DOS's shell sets it, and after the
// strings, a count of 1 and the program's own path (DOS 3 and later).
constexpr char environment_strings[] = "COMSPEC=A:\\COMMAND.COM\0PATH=A:\\\0";
constexpr char program_path_prefix[] = "A:\\";
constexpr uint16_t environment_string_count = 1;
constexpr uint16_t kilobyte_paragraphs_shift = 6;  // KiB to paragraphs: * 64

constexpr uint16_t environment_segment = arena_segment + 1;
constexpr uint16_t program_header_segment = environment_segment + environment_paragraphs;
constexpr uint16_t program_segment = program_header_segment + 1;

uint8_t ending_exit_code;

// INT 12h: conventional memory in KiB, as the first segment past it.
uint16_t memory_top() {
    uint16_t kilobytes;
    asm volatile("int %[vector]" : "=a"(kilobytes) : [vector] "i"(memory_size_int) : "cc");
    return static_cast<uint16_t>(kilobytes << kilobyte_paragraphs_shift);
}

void write_header(uint16_t header, uint8_t type, uint16_t owner, uint16_t paragraphs) {
    far_write_byte(header, mcb::type, type);
    dos::far_write_word(header, mcb::owner, owner);
    dos::far_write_word(header, mcb::size, paragraphs);
}

uint16_t far_string(uint16_t segment, uint16_t offset, const char* text, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        far_write_byte(segment, offset++, static_cast<uint8_t>(text[i]));
    }
    return offset;
}

uint16_t string_length(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

void build_environment(const char* name) {
    uint16_t at = far_string(environment_segment, 0, environment_strings,
                             sizeof environment_strings);  // with the block's closing NUL
    dos::far_write_word(environment_segment, at, environment_string_count);
    at = static_cast<uint16_t>(at + 2);
    at = far_string(environment_segment, at, program_path_prefix,
                    string_length(program_path_prefix));
    far_string(environment_segment, at, name, static_cast<uint16_t>(string_length(name) + 1));
}

void build_psp(uint16_t top, const char* tail) {
    const uint16_t psp = program_segment;
    for (uint16_t i = 0; i < psp::size; ++i) {
        far_write_byte(psp, i, 0);
    }
    far_write_byte(psp, psp::int20, psp::int_opcode);
    far_write_byte(psp, psp::int20 + 1, dos::terminate_int);
    dos::far_write_word(psp, psp::memory_top, top);
    far_write_dword(psp, psp::terminate_vector, read_vector(dos::terminate_address_int));
    far_write_dword(psp, psp::break_vector, read_vector(dos::ctrl_c_int));
    far_write_dword(psp, psp::critical_vector, read_vector(dos::critical_error_int));
    dos::far_write_word(psp, psp::parent, psp);
    dos::far_write_word(psp, psp::environment, environment_segment);
    dos::far_write_word(psp, psp::handle_count, psp::handle_slots);
    far_write_dword(psp, psp::handle_pointer, far_address(psp, psp::handle_table));
    far_write_byte(psp, psp::dos_call, psp::int_opcode);
    far_write_byte(psp, psp::dos_call + 1, dos::function_int);
    far_write_byte(psp, psp::dos_call + 2, psp::retf_opcode);
    constexpr uint16_t fcbs[] = {psp::fcb1, psp::fcb2};
    for (const uint16_t fcb : fcbs) {
        for (uint16_t i = 1; i <= psp::fcb_name_bytes; ++i) {
            far_write_byte(psp, static_cast<uint16_t>(fcb + i), ' ');
        }
    }
    uint8_t length = 0;
    while (length < psp::tail_capacity && tail[length] != '\0') {
        far_write_byte(psp, static_cast<uint16_t>(psp::tail + length),
                       static_cast<uint8_t>(tail[length]));
        ++length;
    }
    far_write_byte(psp, static_cast<uint16_t>(psp::tail + length), ascii::cr);
    far_write_byte(psp, psp::tail_length, length);
}

}  // namespace

RunResult program_run(const char* name, const char* tail, const char* redirect,
                      uint8_t& exit_code) {
    FloppyFile file;
    if (!floppy_find(name, file)) {
        return RunResult::not_found;
    }
    // The program owns every free paragraph at the start, as a .COM program does under DOS.
    const uint16_t top = memory_top();
    write_header(arena_segment, mcb::type_more, program_segment, environment_paragraphs);
    write_header(program_header_segment, mcb::type_last, program_segment,
                 static_cast<uint16_t>(top - program_segment));
    build_environment(name);
    build_psp(top, tail);
    if (!floppy_load(file, program_segment, psp::program_start, largest_com_image)) {
        return RunResult::too_large;
    }
    if (handles_start(program_segment, redirect) != 0) {
        handles_end(program_segment);
        return RunResult::no_handles;
    }
    minidos_program_psp = program_segment;
    minidos_run_program();
    exit_code = ending_exit_code;
    return RunResult::ended;
}

// DOS puts back the vectors the PSP saved at the start, closes the program's handles and
// goes on at the terminate address.
void program_terminate(uint8_t exit_code) {
    const uint16_t psp = minidos_program_psp;
    ending_exit_code = exit_code;
    write_vector(dos::terminate_address_int, far_read_dword(psp, psp::terminate_vector));
    write_vector(dos::ctrl_c_int, far_read_dword(psp, psp::break_vector));
    write_vector(dos::critical_error_int, far_read_dword(psp, psp::critical_vector));
    handles_end(psp);
    minidos_terminate_target = far_read_dword(psp, psp::terminate_vector);
    minidos_jump_to_terminate_address();
}

// The program's block is the last in the arena, so it may grow up to the top of memory; one
// that shrinks leaves the rest as a free block behind it. The environment keeps its size.
uint16_t memory_resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    if (segment != program_segment) {
        largest = 0;
        return dos::error_invalid_block;
    }
    const uint16_t top = memory_top();
    largest = static_cast<uint16_t>(top - segment);
    if (paragraphs > largest) {
        return dos::error_not_enough_memory;
    }
    dos::far_write_word(program_header_segment, mcb::size, paragraphs);
    if (paragraphs < largest) {
        far_write_byte(program_header_segment, mcb::type, mcb::type_more);
        const uint16_t rest = static_cast<uint16_t>(segment + paragraphs);
        write_header(rest, mcb::type_last, mcb::owner_free, static_cast<uint16_t>(top - rest - 1));
    } else {
        far_write_byte(program_header_segment, mcb::type, mcb::type_last);
    }
    return 0;
}

}  // namespace minidos
