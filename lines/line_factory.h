// The launcher's line factory: turns a --com1/--com2 value into the backend that stands on
// the far side of that serial port. "none" leaves the port with nothing attached.
#pragma once

#include <memory>
#include <string>

#include "lines/line_base.h"

namespace lines {

// Makes a backend from the text of a --com1/--com2 value such as "sim", "sim:v250" or "none".
// "none" gives no backend (a null one); text that no kind of line takes, or that its kind
// refuses, a failure naming the text and what is accepted.
MadeLine make_line(const std::string& line_text);

// Where a word of the command line, given alone rather than as a --com1/--com2 value, can name
// a line: as the first word ("trellmod /dev/ttyUSB0" for --com1=/dev/ttyUSB0 1), or as one
// of a bank's lines ("trellmod sim /dev/ttyUSB0").
enum class LineWord { first, in_bank };

// Whether a word names a line there: as the first word a path under /dev/, or a tcp: or
// rfc2217: line; in a bank these and the simulated modem (sim, sim:PROFILE).
bool names_line(const std::string& word, LineWord place);

// Whether the text names a line outside the program (a device, a network stream). Such a line
// runs in real time, so the machine's clock must be the real one.
bool line_is_real_time(const std::string& line_text);

// What a port has when the command line names no line for it (com_index 0 = COM1).
std::string default_line(int com_index);

}  // namespace lines
