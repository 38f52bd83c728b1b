// A line decorator that writes every event on the line, with its time, to a trace file, and
// otherwise passes everything through to the line it wraps.
//
// One event per text line, fields separated by single blanks:
//
//     TIME [LABEL] EVENT ARGS
//
//   TIME   seconds on the machine's clock since power-on, six decimals, right-aligned in 12
//          columns ("    1.234567"). A byte's time is the end of its character on the
//          wire: for tx when it has left the PC's UART, for rx when it has reached it (the
//          UART takes a line's bytes one character time apart, and so does this log)
//   LABEL  the port, when the decorator was given one ("com1")
//   EVENT  one of
//     tx HH ['C']     a byte the PC sent, taken by the line (hex; the character when printable,
//                     with ' and \ escaped by a backslash)
//     rx HH ['C']     a byte the line sent to the PC
//     dtr 0|1, rts 0|1                  the PC changed an output
//     cts 0|1, dsr 0|1, ri 0|1, dcd 0|1 the line changed an input (first the initial state)
//     format BPS DPS  the PC set speed and format, e.g. "format 19200 8N1"
//     open, close     the program first touched the port / the machine was switched off
//     error TEXT      the line could not be opened: the message, after the program's name
//                     (at time 0 when it was refused before the program ran)
//     lost line       the line died: what the PC sends from then on goes nowhere
//     lost ring HH    a received byte that the program's receive ring had no room for
//
// A trace file begins with the line "# trellmod trace 2" (lines/trace_format.h), so that a
// reader can tell this layout from another.
//
// Example: "    0.412345 com1 tx 41 'A'", "    0.419000 com1 rx 0D", "    0.200000 com1 dtr 0".
// Grep for " tx " or " rx " to follow the bytes, for " dcd " to follow the carrier.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lines/line_base.h"

namespace lines {

// The file that one or more traced lines write to. Each event line is flushed as it is
// written, so the trace is complete up to the moment a run ends, however it ends. A write or
// the final close that fails (a full disk, /dev/full) costs the run nothing but the trace: the
// user is told once, as a line notice, from which moment on the trace lacks its events.
class TraceFile {
  public:
    // Opens (truncates) path.
    static base::Result<std::shared_ptr<TraceFile>> open(const std::string& path);
    // Writes to a stream the caller keeps open (standard error, a test's temporary file);
    // name names it in the notice.
    explicit TraceFile(std::FILE* stream, std::string name = "the trace")
        : stream_(stream), name_(std::move(name)) {}
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void write_event(base::Nanos when, const std::string& label, const std::string& event);
    // A line as it is (the header), at the moment when for a failure's notice.
    void write_line(const std::string& line, base::Nanos when);
    // Closes a file that open() opened, telling a failure as a failed write is told. Later
    // events are not written.
    void close();
    // Whether events were lost.
    bool failed() const { return failed_; }

  private:
    void fail_at(base::Nanos when, int cause);

    std::FILE* stream_;
    std::string name_;
    bool owned_ = false;
    bool failed_ = false;
};

class TraceLine : public LineBase, private base::LineReceiver {
  public:
    TraceLine(std::unique_ptr<base::LineBackend> inner, std::shared_ptr<TraceFile> file,
              std::string label = {});
    ~TraceLine() override;

    base::Status acquire() override;
    base::Status open() override;
    void close() override;
    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    void set_format(const base::LineFormat& format) override;
    int poll_fd() const override;
    void poll() override;
    std::uint8_t initial_status() const override;
    bool lost() const override { return inner_->lost(); }

    // The event text for a byte, e.g. "41 'A'" or "0D".
    static std::string describe_byte(std::uint8_t byte);

  private:
    void line_receive(std::uint8_t byte) override;
    void line_status(std::uint8_t msr_lines) override;

    void attached() override;
    void log(const std::string& event) const;
    void log_status_changes(std::uint8_t before, std::uint8_t after) const;
    void log_if_lost();

    std::unique_ptr<base::LineBackend> inner_;
    std::shared_ptr<TraceFile> file_;
    std::string label_;
    void log_arrival(std::uint8_t byte);

    std::uint8_t control_ = 0;
    bool closed_ = false;  // a second close without an open in between is not logged
    bool lost_logged_ = false;
    base::LineFormat format_{19200, 8, 'N', 1};
    base::Nanos rx_free_at_ = 0;  // when the last byte sent to the PC has arrived
    // While the inner line takes a byte, what it does in reaction is logged after the byte.
    bool in_transmit_ = false;
    mutable std::vector<std::string> held_;
    mutable std::uint8_t logged_status_ = 0;  // the inner line's lines as last logged
    mutable bool status_logged_ = false;
};

}  // namespace lines
