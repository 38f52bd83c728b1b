// Which COM port the program will open, told from its command line before it runs, so that
// the launcher can take that port's line (open and lock the device, connect) before the
// banner and refuse a wrong or busy one at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host::run {

// The port (0 = COM1) that the program opens with these DOS words, read by its own rules:
// exactly one word of the command tail, whose first character names the port. Unset when
// the program will show its usage or refuse the port instead.
std::optional<int> port_the_program_opens(const std::vector<std::string>& dos_words);

// A port (0 = COM1) as its option and the trace name it: "com1".
std::string port_name(int port);
// A port as the user reads it in a sentence: "COM1".
std::string port_label(int port);

}  // namespace host::run
