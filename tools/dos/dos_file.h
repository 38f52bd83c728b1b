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

}  // namespace tool
