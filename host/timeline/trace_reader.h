// Reads a trace file back into its events, as lines/trace_line.h lays them out. A file that
// is cut short, garbled or of another format is refused with the number of the line at fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace timeline {

using base::Nanos;

enum class EventKind : std::uint8_t {
    tx,       // byte
    rx,       // byte
    control,  // line, level: dtr or rts (the PC's outputs)
    status,   // line, level: cts, dsr, ri or dcd (the line's inputs)
    format,   // text ("19200 8N1"), bits_per_second
    open,
    close,
    error,      // text
    lost_line,  // the line died
    lost_ring,  // byte: the program's receive ring had no room for it
    lost_uart,  // byte: the PC's UART had no room for it
};

struct TraceEvent {
    Nanos time = 0;
    std::string label;  // the port ("com1"), or empty
    EventKind kind = EventKind::open;
    std::uint8_t byte = 0;
    std::uint8_t line = 0;  // an mcr_bits (control) or msr_bits (status) bit
    bool level = false;
    std::uint32_t bits_per_second = 0;
    std::string text;
    int line_number = 0;  // in the file
};

struct Trace {
    std::string name;  // the file, for messages and titles
    std::vector<TraceEvent> events;

    // The labels in the order they first appear.
    std::vector<std::string> labels() const;
};

// Reads the text of a trace; name names it in the failure, as "NAME:LINE: what is wrong".
base::Result<Trace> parse_trace(std::string_view text, const std::string& name);
// Reads the trace file at path.
base::Result<Trace> read_trace_file(const std::string& path);

}  // namespace timeline
