// Buffered text streams: the program's standard output and input, and any device put in
// their handler slots. A failed transfer becomes the single pending I/O error, which makes
// later reads and writes do nothing until io_check ends the program with a run-time error.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"

struct TextStream;

// Every handler takes the stream and returns a 16-bit error code, 0 for success.
using TextHandler = uint16_t (*)(TextStream& stream);

enum class StreamMode : uint16_t { closed, input, output };

constexpr uint16_t text_buffer_size = 128;
constexpr uint16_t text_name_capacity = 79;
constexpr uint16_t text_user_data_size = 16;

struct TextStream {
    uint16_t handle;
    StreamMode mode;
    uint16_t buf_size;
    uint16_t buf_pos;
    uint16_t buf_end;
    uint8_t* buf_ptr;
    TextHandler open_handler;
    TextHandler inout_handler;
    TextHandler flush_handler;
    TextHandler close_handler;
    uint8_t user_data[text_user_data_size];
    char name[text_name_capacity + 1];  // NUL-terminated; empty means the standard handle
    uint8_t buffer[text_buffer_size];
};

extern TextStream output_stream;
extern TextStream input_stream;

// Gives the stream a name (cut to 79 characters) and marks it closed; this resets its handlers
// to the standard ones. The empty name is the standard handle; the standard open handler
// refuses any other name with DOS error 2, as this program opens no named file.
void text_assign(TextStream& stream, StrView name);
// Opens for writing: closes the stream first if it is open, then calls open_handler.
void text_rewrite(TextStream& stream);
// Opens for reading, likewise; nothing in this program reads.
void text_reset(TextStream& stream);
// Closes: for an output stream calls inout_handler, then close_handler.
void text_close(TextStream& stream);

// The parts of a write statement: items fill the buffer (inout_handler runs when it is full),
// and the statement ends with text_write_end, or with text_writeln_end after CR LF.
void text_write_char(TextStream& stream, char ch);
void text_write_str(TextStream& stream, StrView text);
void text_write_end(TextStream& stream);
void text_writeln_end(TextStream& stream);
// A whole write statement of one character: text_write_char, then text_write_end.
void text_write_char_statement(TextStream& stream, char ch);

// The pending I/O error, 0 when none; reading it clears it.
uint16_t io_result();

// The pending error as io_result gives it, for io_check's test without a call.
extern uint16_t text_pending_error;
// io_check's report: clears the pending error and ends the program with the run-time error
// report, placed at the code that called it.
[[noreturn]] void io_check_failed();

// Ends the program with the run-time error report when an I/O error is pending.
inline void io_check() {
    if (text_pending_error != 0) {
        io_check_failed();
    }
}

// Process start and end: open input on standard input and output on standard output;
// close both (flushing output) when the process ends.
void text_startup();
void text_shutdown();
