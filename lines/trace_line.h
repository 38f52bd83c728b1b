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
//     lost uart HH ['C']  a byte the line sent that the PC's UART had no room for (on the
//                     real clock, when its receive queue is full): it never reached the program
//
// A trace file begins with the line "# trellmod trace 2" (lines/trace_format.h), so that a
// reader can tell this layout from another.
//
// Example: "    0.412345 com1 tx 41 'A'", "    0.419000 com1 rx 0D", "    0.200000 com1 dtr 0".
// Grep for " tx " or " rx " to follow the bytes, for " dcd " to follow the carrier.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_guard.h"
#include "base/line_rate.h"
#include "lines/line_decorator.h"

namespace lines {

class TraceLine;

// An event's time as the trace writes it ("    1.234567"), kept as last written. Events come
// in time order, most within the second and many within the millisecond of the one before,
// so only the digits that changed are worked out again.
class TraceTime {
  public:
    // Room for the longest time (19 digits of seconds, the point and six decimals) and more,
    // so that the text can be copied in one fixed piece.
    static constexpr std::size_t room = 32;
    // The part that is copied whole: the usual field of 12 columns fits in it.
    static constexpr std::size_t quick_bytes = 16;

    // Writes the time when (not before 0) at out; returns the end. Writes up to quick_bytes
    // even where the time is shorter.
    char* put(char* out, base::Nanos when) {
        if (static_cast<std::uint64_t>(when - millisecond_) >= base::nanos_per_ms) {
            set_millisecond(when);
        }
        const auto micros = static_cast<std::size_t>(std::max<base::Nanos>(when - millisecond_, 0) /
                                                     base::nanos_per_us);
        std::memcpy(text_ + micros_at_, three_digits[micros].data(), three_digits[micros].size());
        if (length_ <= quick_bytes) {
            std::memcpy(out, text_, quick_bytes);
        } else {
            std::memcpy(out, text_, length_);
        }
        return out + length_;
    }

  private:
    // "000" to "999", each in a piece of four bytes.
    using ThreeDigits = std::array<char, 4>;
    static const std::array<ThreeDigits, 1000> three_digits;

    // The seconds and milliseconds of the time when.
    void set_millisecond(base::Nanos when);

    base::Nanos millisecond_ = -base::nanos_per_ms;  // where the text's millisecond begins
    std::int64_t seconds_ = -1;
    std::size_t micros_at_ = 0;  // where the text's microseconds go
    std::size_t length_ = 0;
    char text_[room]{};
};

// The file that one or more traced lines write to. Events are gathered in a buffer and written
// in large pieces: when the buffer is full, on flush() and close() (which the program that owns
// the trace calls on each of its ways out), and, on the real
// clock, a short while after an event (so that the trace can be followed as it grows). A second
// termination signal or a crash writes what the buffer holds from inside the signal handler
// (flush_traces_at_once()), so the trace is complete up to the moment a run ends, however it
// ends. A write or the final close that fails (a full disk, /dev/full) costs the run nothing
// but the trace: the user is told once, as a line notice, from which moment on the trace lacks
// its events.
class TraceFile {
  public:
    // Opens (truncates) path.
    static base::Result<std::shared_ptr<TraceFile>> open(const std::string& path);
    // Writes to a stream the caller keeps open (standard error, a test's temporary file);
    // name names it in the notice.
    explicit TraceFile(std::FILE* stream, std::string name = "the trace");
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Every event is written after the received bytes whose time has come (see TraceLine).
    void write_event(base::Nanos when, std::string_view label, std::string_view event) {
        const Busy busy(*this);
        if (waiting_ != 0) {
            write_arrived();
        }
        write_timed(when, label, event);
    }
    // A short event (a byte) is written in place: begin_line() writes the line's time and
    // returns where the rest goes, with room for short_event_bytes (null when the file takes
    // no more events); end_event() with the end of what was written there completes the line.
    // The caller holds a Busy from before the one to after the other.
    static constexpr std::size_t short_event_bytes = 48;
    void end_event(char* end) {
        *end = '\n';
        // The line is whole before a signal handler may see it.
        std::atomic_signal_fence(std::memory_order_release);
        used_ = static_cast<std::size_t>(end + 1 - &buffer_[0]);
    }

    // While one stands, the file's events and the bytes that wait are being changed: a signal
    // handler then writes only the events already whole.
    class Busy {
      public:
        explicit Busy(TraceFile& file) : file_(file) {
            file_.busy_ = file_.busy_ + 1;
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        ~Busy() {
            std::atomic_signal_fence(std::memory_order_seq_cst);
            file_.busy_ = file_.busy_ - 1;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

      private:
        TraceFile& file_;
    };
    // A line as it is (the header), at the moment when for a failure's notice.
    void write_line(const std::string& line, base::Nanos when);
    // Writes out the events gathered so far.
    void flush();
    // Writes out the events and closes a file that open() opened, telling a failure as a
    // failed write is told. Later events are not written.
    void close();
    // Whether events were lost.
    bool failed() const { return failed_; }

  private:
    friend void flush_traces_at_once();
    friend class TraceLine;

    char* begin_line(base::Nanos when) {
        if (failed_ || stream_ == nullptr) {
            return nullptr;
        }
        if (used_ + TraceTime::room + short_event_bytes > buffer_bytes) {
            make_room();
            if (failed_) {
                return nullptr;
            }
        }
        return time_.put(&buffer_[used_], when);
    }
    void write_timed(base::Nanos when, std::string_view label, std::string_view event);
    // Writes the bytes of every line whose time has come, in the order of their times and
    // their places among the clock's events.
    void write_arrived();
    // Writes out the buffer's events.
    void write_out();
    // In a signal handler: the bytes whose time has come, then the buffer, with write(2) alone.
    void write_at_once();

    // Events gathered before they are written: some thousands of event lines.
    static constexpr std::size_t buffer_bytes = 64 * 1024;

    // Writes out the buffer for the next event (with write(2) alone in a signal handler).
    void make_room();
    // Writes the buffer's events from written_ on with write(2) alone.
    void write_buffer_at_once();
    // A whole line, its end of line with it, at the moment when for a failure's notice.
    void write_whole(std::string_view line, base::Nanos when);
    // Where a line of length bytes goes: the buffer, or spill for a line longer than all of it.
    char* room_for(std::size_t length, std::string& spill);
    // The line of length bytes written where room_for() said, at the moment when, is whole.
    void commit(std::size_t length, const std::string& spill, base::Nanos when);
    // The time text ("0.003000") of the event that holds the buffer's byte at offset.
    std::string event_time_at(std::size_t offset) const;
    void fail_from(const std::string& from, int cause);

    std::FILE* stream_;
    std::string name_;
    bool owned_ = false;
    bool failed_ = false;
    std::unique_ptr<char[]> buffer_;
    // The buffer's complete events end here; a signal handler writes up to it.
    volatile std::size_t used_ = 0;
    // Of those, the bytes already written by a flush under way.
    volatile std::size_t written_ = 0;
    // A line without a time field (the header) ends here in the buffer, written at this moment.
    std::size_t untimed_end_ = 0;
    base::Nanos untimed_when_ = 0;
    TraceTime time_;
    // The traced lines that write here, and how many of their received bytes wait.
    std::vector<TraceLine*> lines_;
    std::size_t waiting_ = 0;
    volatile int busy_ = 0;  // the Busy that stand
    bool at_once_ = false;   // in a signal handler
};

// Writes what every open trace file holds in its buffer, with write(2) alone: safe in a
// signal handler, for the ways out that skip exit().
void flush_traces_at_once();

class TraceLine : public LineDecorator {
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
    void poll() override;
    std::uint8_t initial_status() const override;

    // The program's driver dropped a received byte: its receive ring was full.
    void log_ring_full(std::uint8_t byte);

    // The event text for a byte, e.g. "41 'A'" or "0D".
    static std::string describe_byte(std::uint8_t byte);

    // The events on a byte: "rx 41 'A'", "tx 0D", "lost uart 41", "lost ring 41".
    enum class ByteEvent { rx, tx, lost_uart, lost_ring };
    static constexpr std::size_t byte_event_count = 4;

  private:
    friend class TraceFile;

    void line_receive(std::uint8_t byte) override;
    void line_status(std::uint8_t msr_lines) override;

    void note(std::string_view event) const;
    void note_byte(ByteEvent event, std::uint8_t byte) const;
    void log_status_changes(std::uint8_t before, std::uint8_t after) const;
    void log_if_lost();

    // A byte the line sent to the PC is logged once it has arrived, in the place among the
    // clock's events that it took when the line sent it, as if an event had been scheduled
    // for it then: it waits here, with no event of its own, and is written before any later
    // event and at every flush once the clock has passed its time and place. The bytes wait
    // in runs one character time and one place apart, as a line sends them.
    struct ArrivalRun {
        base::Nanos first_at;
        base::Nanos step;
        base::Nanos next_at;  // where a byte that follows the run would be
        base::Clock::EventId first_order;
        std::size_t count;
        bool lost;  // the PC's receiver had no room for them
    };
    void log_arrival(std::uint8_t byte, bool lost);
    // A byte that follows none that waits, or not a character time and a place after it.
    [[gnu::noinline]] void start_run(base::Nanos at, base::Clock::EventId order, bool lost);
    // Whether the first waiting byte's time and place have come.
    bool next_arrived() const {
        if (next_run_ == runs_.size()) {
            return false;
        }
        const ArrivalRun& run = runs_[next_run_];
        return clock()->has_passed(run.first_at + static_cast<base::Nanos>(next_in_run_) * run.step,
                                   run.first_order + next_in_run_);
    }
    // Whether the first waiting byte comes before other's first.
    bool arrives_before(const TraceLine& other) const;
    void write_next_arrival();
    // Writes every waiting byte whose time has come, for a file with this line alone.
    void write_arrived_bytes();
    // Lets go of the room of the bytes written.
    void let_go_written();
    void write_byte_event(base::Nanos when, ByteEvent event, std::uint8_t byte) const;
    // With a label too long for the quick way, or while the inner line takes a byte.
    [[gnu::noinline]] void note_byte_slowly(ByteEvent event, std::uint8_t byte) const;
    [[gnu::noinline]] void write_byte_event_slowly(base::Nanos when, ByteEvent event,
                                                   std::uint8_t byte) const;
    // On the real clock the buffer is written a short while after an event, so that the
    // trace can be followed while the run goes on.
    void flush_soon() const {
        if (!flush_scheduled_ && clock() != nullptr &&
            clock()->mode() == base::ClockMode::real_time) {
            schedule_flush();
        }
    }
    void schedule_flush() const;

    std::shared_ptr<TraceFile> file_;
    std::string label_;
    // For each event on a byte, the text before the byte (" com1 rx "), copied whole into the
    // file's buffer; with a label too long for it, the events take the slow way.
    static constexpr std::size_t byte_prefix_room = 32;
    struct BytePrefix {
        std::array<char, byte_prefix_room> text{};
        std::size_t length = 0;
        bool character = false;  // the character is shown after the hex
    };
    std::array<BytePrefix, byte_event_count> byte_prefixes_{};
    // The quick way: the text before the byte and the byte's own, each one fixed piece.
    void write_quick_byte(base::Nanos when, const BytePrefix& prefix, std::uint8_t byte) const;
    bool quick_bytes_ = false;
    std::vector<ArrivalRun> runs_;
    std::size_t next_run_ = 0;
    std::size_t next_in_run_ = 0;
    std::vector<std::uint8_t> waiting_bytes_;
    std::size_t next_byte_ = 0;
    mutable bool flush_scheduled_ = false;
    base::EventGuard events_;  // the flush does nothing once the line is gone

    std::uint8_t control_ = 0;
    bool closed_ = false;  // a second close without an open in between is not logged
    bool lost_logged_ = false;
    base::LineFormat format_{19200, 8, 'N', 1};
    base::Nanos character_time_ = base::character_time(format_);
    base::Nanos rx_free_at_ = 0;  // when the last byte sent to the PC has arrived
    // While the inner line takes a byte, what it does in reaction is logged after the byte.
    bool in_transmit_ = false;
    mutable std::vector<std::string> held_;
    mutable std::uint8_t logged_status_ = 0;  // the inner line's lines as last logged
    mutable bool status_logged_ = false;
};

}  // namespace lines
