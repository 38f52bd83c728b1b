// The launcher's line factory: turns a --com1/--com2 value into the backend that stands on
// the far side of that serial port. "none" leaves the port with nothing attached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lines/line_base.h"

namespace lines {

// How the user named the line, so that a message telling them to name another gives the
// form they use: a --com1/--com2 value, or one of a bank's line words. A port's default line
// was named by nobody: it is never a terminal the system itself runs on (system_terminals.h).
enum class LineNaming { com_option, bank_word, port_default };

// Makes a backend from the text of a --com1/--com2 value such as "sim", "sim:v250" or "none".
// "none" gives no backend (a null one); text that no kind of line takes, or that its kind
// refuses, a failure naming the text and what is accepted, with the nearest line word when
// the text is a near miss of one ("simm": did you mean sim?).
MadeLine make_line(const std::string& line_text, LineNaming naming = LineNaming::com_option);

// Where a word of the command line, given alone rather than as a --com1/--com2 value, can name
// a line: as the first word, even with others after it ("trellmod /dev/ttyUSB0" for
// --com1=/dev/ttyUSB0 1; others after it are refused); as the only word; or as one of a bank's
// lines ("trellmod sim /dev/ttyUSB0"). Each place takes the words of the places before it.
enum class LineWord { first, alone, in_bank };

// Whether a word names a line there: as the first word a path under /dev/ or of a character
// device (or a link to one), or a tcp: or rfc2217: line; alone or in a bank these and the
// simulated modem (sim, sim:PROFILE).
bool names_line(const std::string& word, LineWord place);

// Whether the text names a line outside the program (a device, a network stream). Such a line
// runs in real time, so the machine's clock must be the real one.
bool line_is_real_time(const std::string& line_text);

// What a port has when the command line names no line for it (com_index 0 = COM1).
std::string default_line(int com_index);

// How a --com1/--com2 value can begin, for a shell's completion: "none", each simulated line
// ("sim", "sim:v250" ... "sim:script="), and each scheme that an address follows ("tcp:").
// A device's path is the one value not listed.
std::vector<std::string> line_value_starts();

}  // namespace lines
