// Files and text lines for the DOS test tools.
#include "tools/dos/dos_file.h"

#include "platform/command_line.h"
#include "platform/dos.h"
#include "platform/service_numbers.h"

namespace {

using dos::close_file;
using dos::create_file;
using dos::open_file;
using dos::open_write;
using dos::seek_file;
using dos::seek_from_end;

// DOS takes a file name as DS:DX, so only the offset is passed and the name must lie in the data
// segment.
uint16_t near(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Runs INT 21h with AX, BX, CX and DX; returns AX and whether the carry flag was set.
bool dos_call(uint16_t& ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    bool failed;
    // BX, CX and DX are in-out operands because DOS may change them, as the seek does with DX. The
    // memory clobber makes the compiler store the name before the interrupt.
    asm volatile("int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(failed)
                 :
                 : "memory");
    return !failed;
}

}  // namespace

namespace tool {

uint16_t file_append(const char* name) {
    uint16_t ax = static_cast<uint16_t>(open_file << 8 | open_write);
    if (dos_call(ax, 0, 0, near(name))) {
        const uint16_t handle = ax;
        // Offset 0 from the end puts new output after what the file already holds.
        ax = static_cast<uint16_t>(seek_file << 8 | seek_from_end);
        if (dos_call(ax, handle, 0, 0)) {
            return handle;
        }
        // The caller gets only 0 and could not close this handle itself.
        file_close(handle);
        return 0;
    }
    ax = static_cast<uint16_t>(create_file << 8);
    if (dos_call(ax, 0, 0, near(name))) {
        return ax;
    }
    return 0;
}

void file_close(uint16_t handle) {
    uint16_t ax = static_cast<uint16_t>(close_file << 8);
    dos_call(ax, handle, 0, 0);
}

void to_cstring(const String255& word, char* out) {
    for (uint8_t i = 0; i < word.length; ++i) {
        out[i] = word.chars[i];
    }
    out[word.length] = '\0';
}

void take_report_words(uint16_t first, Report& report) {
    String255 word;
    param_str(first, word);
    if (word.empty() || word.full()) {
        finish(1);
    }
    to_cstring(word, report.path);
    // A missing label is accepted: param_str gives an empty word, and the label becomes an empty
    // string.
    param_str(static_cast<uint16_t>(first + 1), word);
    to_cstring(word, report.label);
}

uint16_t open_report(const Report& report, Line& line) {
    const uint16_t handle = file_append(report.path);
    if (handle == 0) {
        finish(1);
    }
    // The label opens the first line only, since write empties the buffer.
    line.text(report.label);
    return handle;
}

void Line::text(const char* s) {
    // Two places stay free for the CR LF that write adds without a test; longer text is cut.
    while (*s != '\0' && length_ < sizeof chars_ - 2) {
        chars_[length_++] = *s++;
    }
}

void Line::hex(uint16_t value, uint8_t digits) {
    static const char hex_digits[] = "0123456789ABCDEF";
    // The shift is signed so that it can pass zero and end the loop: four digits use 12, 8, 4 and
    // 0, then -4 stops it.
    for (int8_t shift = static_cast<int8_t>((digits - 1) * 4); shift >= 0; shift -= 4) {
        if (length_ < sizeof chars_ - 2) {
            chars_[length_++] = hex_digits[(value >> shift) & 0xF];
        }
    }
}

void Line::decimal(uint32_t value, uint8_t digits) {
    // Ten places hold the largest 32-bit value, 4294967295. Digits come lowest first and are
    // copied out backwards: 7 with three digits is held as 7, 0, 0 and added as 007.
    char reversed[10];
    uint8_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof reversed);
    while (count < digits && count < sizeof reversed) {
        reversed[count++] = '0';
    }
    while (count > 0 && length_ < sizeof chars_ - 2) {
        chars_[length_++] = reversed[--count];
    }
}

void Line::write(uint16_t handle) {
    chars_[length_++] = '\r';
    chars_[length_++] = '\n';
    uint16_t written = 0;
    platform::dos_write_handle(handle, reinterpret_cast<const uint8_t*>(chars_), length_, written);
    length_ = 0;
}

void finish(uint8_t exit_code) {
    platform::dos_terminate(exit_code);
}

}  // namespace tool
