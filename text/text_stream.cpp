// The text layer: buffered write statements over a stream's handler slots, the standard
// handlers on the DOS handles, and the single pending I/O error.
#include "text/text_stream.h"

#include "platform/control_chars.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "platform/service_numbers.h"
#include "text/program_end.h"

TextStream output_stream;
TextStream input_stream;

uint16_t text_pending_error = 0;

namespace {

void set_error(uint16_t code) {
    if (text_pending_error == 0) {
        text_pending_error = code;
    }
}

// Hands the buffered bytes to DOS. A short count means the device is full.
uint16_t standard_write(TextStream& stream) {
    const uint16_t count = stream.buf_pos;
    stream.buf_pos = 0;
    if (count == 0) {
        return 0;
    }
    uint16_t written = 0;
    const uint16_t error = platform::dos_write_handle(stream.handle, stream.buffer, count, written);
    if (error != 0) {
        return error;
    }
    return written == count ? 0 : error_disk_write;
}

// The standard handles stay open for the whole process, and this program opens no other
// file, so there is nothing to give back to DOS.
uint16_t standard_close(TextStream&) {
    return 0;
}

// The empty name means the standard handle. The program never opens a named file, so
// any other name is refused as not found rather than left to a file system it does not use.
uint16_t standard_open(TextStream& stream) {
    if (stream.name[0] != '\0') {
        return dos::error_file_not_found;
    }
    stream.close_handler = standard_close;
    if (stream.mode == StreamMode::input) {
        // The input stream is opened so that it exists, but nothing reads it.
        stream.handle = dos::stdin_handle;
        stream.inout_handler = nullptr;
        stream.flush_handler = nullptr;
        return 0;
    }
    stream.handle = dos::stdout_handle;
    uint16_t info = 0;
    const uint16_t error = platform::dos_device_info(stream.handle, info);
    if (error != 0) {
        return error;
    }
    stream.inout_handler = standard_write;
    // A character device sees each write statement at its end; a file gets whole buffers.
    stream.flush_handler = (info & dos::device_info_is_device) != 0 ? standard_write : nullptr;
    return 0;
}

void call_handler(TextHandler handler, TextStream& stream) {
    if (handler == nullptr) {
        return;
    }
    const uint16_t error = handler(stream);
    if (error != 0) {
        set_error(error);
    }
}

// Opens the stream in the given mode through its open handler, closing it first if open.
void text_open(TextStream& stream, StreamMode mode) {
    if (stream.mode != StreamMode::closed) {
        text_close(stream);
    }
    stream.mode = mode;
    stream.buf_pos = 0;
    stream.buf_end = 0;
    const uint16_t error = stream.open_handler != nullptr ? stream.open_handler(stream) : 0;
    if (error != 0) {
        stream.mode = StreamMode::closed;
        set_error(error);
    }
}

// True when a write item may go ahead; records error 105 for a stream not open for output.
[[gnu::always_inline]] inline bool ready_for_output(const TextStream& stream) {
    if (text_pending_error != 0) {
        return false;
    }
    if (stream.mode != StreamMode::output) {
        set_error(error_file_not_open_for_output);
        return false;
    }
    return true;
}

// The bodies of text_write_char and text_write_end, made once more in the one-character
// statement that echoes every received byte.
// Stores one byte in a stream ready for output, and hands a full buffer to inout_handler;
// true when it did.
[[gnu::always_inline]] inline bool store_char(TextStream& stream, char ch) {
    // A handler that failed may have left the buffer full; never store past its end.
    if (stream.buf_pos >= text_buffer_size) {
        stream.buf_pos = 0;
    }
    stream.buffer[stream.buf_pos++] = static_cast<uint8_t>(ch);
    if (stream.buf_pos >= stream.buf_size) {
        call_handler(stream.inout_handler, stream);
        return true;
    }
    return false;
}

[[gnu::always_inline]] inline void write_char_item(TextStream& stream, char ch) {
    if (ready_for_output(stream)) {
        store_char(stream, ch);
    }
}

[[gnu::always_inline]] inline void end_write(TextStream& stream) {
    if (!ready_for_output(stream)) {
        return;
    }
    call_handler(stream.flush_handler, stream);
}

// The name is kept NUL-terminated and cut to its capacity.
void copy_name(TextStream& stream, StrView name) {
    uint16_t n = 0;
    for (; n < name.length && n < text_name_capacity; ++n) {
        stream.name[n] = name.data[n];
    }
    stream.name[n] = '\0';
}

}  // namespace

void text_assign(TextStream& stream, StrView name) {
    stream.mode = StreamMode::closed;
    stream.handle = 0;
    stream.buf_size = text_buffer_size;
    stream.buf_pos = 0;
    stream.buf_end = 0;
    stream.buf_ptr = stream.buffer;
    stream.open_handler = standard_open;
    stream.inout_handler = standard_write;
    stream.flush_handler = nullptr;
    stream.close_handler = standard_close;
    copy_name(stream, name);
}

void text_rewrite(TextStream& stream) {
    text_open(stream, StreamMode::output);
}

void text_reset(TextStream& stream) {
    text_open(stream, StreamMode::input);
}

void text_close(TextStream& stream) {
    if (stream.mode == StreamMode::closed) {
        return;
    }
    if (stream.mode == StreamMode::output) {
        call_handler(stream.inout_handler, stream);
    }
    call_handler(stream.close_handler, stream);
    stream.mode = StreamMode::closed;
}

void text_write_char(TextStream& stream, char ch) {
    write_char_item(stream, ch);
}

void text_write_str(TextStream& stream, StrView text) {
    for (uint16_t i = 0; i < text.length; ++i) {
        text_write_char(stream, text.data[i]);
    }
}

void text_write_end(TextStream& stream) {
    end_write(stream);
}

// The item and the end in one: when the item stored its byte without calling a handler,
// nothing that the end looks at has changed, so the end does not look again (and a file's
// stream, which has no flush handler, makes no call at all).
void text_write_char_statement(TextStream& stream, char ch) {
    if (!ready_for_output(stream)) {
        return;
    }
    if (store_char(stream, ch)) {
        end_write(stream);
    } else if (stream.flush_handler != nullptr) {
        call_handler(stream.flush_handler, stream);
    }
}

void text_writeln_end(TextStream& stream) {
    text_write_char(stream, static_cast<char>(ascii::cr));
    text_write_char(stream, static_cast<char>(ascii::lf));
    text_write_end(stream);
}

uint16_t io_result() {
    const uint16_t code = text_pending_error;
    text_pending_error = 0;
    return code;
}

__attribute__((noinline)) void io_check_failed() {
    const uint16_t code = io_result();
    run_error(code, platform::code_place(__builtin_return_address(0)));
}

void text_startup() {
    text_assign(input_stream, StrView());
    text_reset(input_stream);
    text_assign(output_stream, StrView());
    text_rewrite(output_stream);
}

void text_shutdown() {
    // The process is ending: flush what is buffered, and let no error stop the closing.
    io_result();
    text_close(output_stream);
    io_result();
    text_close(input_stream);
    io_result();
}
