// The launcher's line factory: turns a --com1/--com2 value into the backend that stands on
// the far side of that serial port. "none" leaves the port with nothing attached.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/line.h"

namespace host {

// Makes a backend from a spec such as "sim", "sim:v250" or "none". Returns null with an
// empty error for "none", null with a message (naming the spec and what is accepted) for a
// spec that no kind of line takes or that its kind refuses.
std::unique_ptr<pc::LineBackend> make_line(const std::string& spec, std::string& error);

// Whether the spec names a line outside the program (a device, a network stream). Such a line
// runs in real time, so the machine's clock must be the real one.
bool line_is_real_time(const std::string& spec);

// What a port has when the command line names no line for it (com_index 0 = COM1).
std::string default_line(int com_index);

}  // namespace host
