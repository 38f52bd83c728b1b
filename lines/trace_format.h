// The words of a trace file, named once for the trace writer (lines/trace_line.*) and for the
// programs that read traces back (host/timeline/). The layout of an event line is described
// in lines/trace_line.h.
#pragma once

#include <string_view>

namespace lines::trace_format {

// The first line of every trace file. A reader refuses a file without it (a trace from before
// the format had a number) or with another number, since the events may mean other things.
inline constexpr int version = 2;
inline constexpr std::string_view header_prefix = "# trellmod trace ";
inline constexpr std::string_view header_line = "# trellmod trace 2";
// Lines after the header that begin with this are remarks; readers skip them.
inline constexpr char remark = '#';

// The time field: seconds, a point and this many decimals (microseconds).
inline constexpr int time_decimals = 6;

// The events.
inline constexpr std::string_view tx = "tx";
inline constexpr std::string_view rx = "rx";
inline constexpr std::string_view format = "format";
inline constexpr std::string_view open = "open";
inline constexpr std::string_view close = "close";
inline constexpr std::string_view error = "error";
// "lost line": the line died; what the PC sends after it goes nowhere.
// "lost ring HH": a received byte that the program's receive ring had no room for.
inline constexpr std::string_view lost = "lost";
inline constexpr std::string_view lost_line = "line";
inline constexpr std::string_view lost_ring = "ring";
// "lost uart HH": a byte the line sent that the PC's UART had no room for.
inline constexpr std::string_view lost_uart = "uart";

}  // namespace lines::trace_format
