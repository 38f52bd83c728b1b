// The simulated lines that the launcher offers as --com1=sim[:PROFILE] and --com2=...:
//   sim            a Hayes-compatible modem that accepts the whole setup
//   sim:v250       a modem that parses as common V.250 interpreters do (X0-X4 only, an
//                  unknown &-command ends its line)
//   sim:reject     a modem that answers ERROR to any line with a vendor extension
//   sim:silent     a modem that never answers
//   sim:ring       the default modem on a line that rings every few seconds
//   sim:script=FILE  a line that plays a script of timed bytes and line events
//                  (format in lines/script_line.h)
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lines/line_base.h"

namespace lines {

// Makes the line that an option value names ("sim", "sim:v250" ...). A failure names the
// value, the cause and what to give instead.
MadeLine make_sim_line(const std::string& value);

// The words that name a simulated line ("sim", "sim:v250" ... and "sim:script" without its
// "=FILE"), for the messages that suggest the nearest one to a word that names none.
std::vector<std::string_view> sim_line_words();

// How the values make_sim_line takes begin, for a shell's completion: each profile's whole value,
// then the script's "sim:script=", which a file name follows.
std::vector<std::string> sim_line_names();

}  // namespace lines
