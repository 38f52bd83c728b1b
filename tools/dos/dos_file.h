// Files and text lines for the DOS test tools: each tool writes its findings to a file on a
// drive that the test mounts from the host.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"

namespace tool {

// INT 21h AH=3Ch / AH=3Dh and AH=42h: opens the file for writing at its end, creating it
// when it does not exist. Returns the handle, or 0 on failure.
uint16_t file_append(const char* name);

// INT 21h AH=3Eh: close a file handle.
void file_close(uint16_t handle);

// Copies a command-line word into out (room for 256 characters) as a NUL-ended string, the
// form DOS takes file names in.
void to_cstring(const String255& word, char* out);

class Line;

// The "FILE LABEL" words that a reporting tool takes from its command line: the file its
// findings are appended to, and the label that begins their line.
struct Report {
    char path[256];
    char label[256];
};

// Takes FILE and LABEL from command-line words first and first + 1; ends the tool with 1 when
// FILE is missing or too long.
void take_report_words(uint16_t first, Report& report);

// Opens the report's file for appending (ending the tool with 1 when it cannot) and begins the
// line with the label. Returns the file's handle.
uint16_t open_report(const Report& report, Line& line);

// A line of text built up piece by piece and written as one, closed by CR LF.
class Line {
  public:
    void text(const char* s);
    void hex(uint16_t value, uint8_t digits);
    // The value in decimal, with leading zeros up to at least digits digits.
    void decimal(uint32_t value, uint8_t digits = 1);
    void write(uint16_t handle);

  private:
    char chars_[256]{};
    uint16_t length_ = 0;
};

// Ends the tool with the exit code: 0 for done, 1 for a wrong command line or file error.
[[noreturn]] void finish(uint8_t exit_code);

// INT 21h AH=31h: ends the tool with exit code 0 and keeps its memory (the link script's
// whole layout) resident, so that the hooks it installed stay in place.
[[noreturn]] void stay_resident();

}  // namespace tool
