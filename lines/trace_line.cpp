#include "lines/trace_line.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "base/line_rate.h"
#include "base/output_file.h"
#include "base/program_name.h"
#include "lines/line_names.h"
#include "lines/line_notices.h"
#include "lines/trace_format.h"
#include "platform/control_chars.h"

namespace lines {
namespace {

constexpr int nibble_bits = 4;
constexpr std::uint8_t low_nibble = 0x0F;
// On the real clock, how long an event may wait in the buffer before it is written.
constexpr base::Nanos trace_flush_delay = 20 * base::nanos_per_ms;

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// Writes a byte in hex ("41"); returns the end.
constexpr char* put_hex_byte(char* out, std::uint8_t byte) {
    *out++ = hex_digits[byte >> nibble_bits];
    *out++ = hex_digits[byte & low_nibble];
    return out;
}
constexpr std::size_t hex_byte_bytes = 2;

// Room for the longest text put_byte() writes: "5C '\\'".
constexpr std::size_t byte_text_bytes = 8;
// Room for an event on a byte: its name, a word and the byte.
constexpr std::size_t event_text_bytes = 32;
// Received bytes already written are let go from the front of those that wait once they are
// this many and half of them.
constexpr std::size_t compact_after_bytes = 4096;

// Writes a byte as the trace shows it: hex, and the character when printable, with the quote
// and the backslash escaped ("41 'A'", "0D"); returns the end.
constexpr char* put_byte(char* out, std::uint8_t byte) {
    out = put_hex_byte(out, byte);
    if (ascii::is_printable(byte)) {
        *out++ = ' ';
        *out++ = '\'';
        if (byte == '\'' || byte == '\\') {
            *out++ = '\\';
        }
        *out++ = static_cast<char>(byte);
        *out++ = '\'';
    }
    return out;
}

// Every byte's text, worked out once, so that an event on a byte copies it in one piece.
struct ByteText {
    std::array<char, byte_text_bytes> text{};
    std::size_t length = 0;
};
constexpr std::size_t byte_values = 256;
constexpr std::array<ByteText, byte_values> make_byte_texts() {
    std::array<ByteText, byte_values> texts{};
    for (std::size_t byte = 0; byte < byte_values; ++byte) {
        char* text = texts[byte].text.data();
        texts[byte].length =
            static_cast<std::size_t>(put_byte(text, static_cast<std::uint8_t>(byte)) - text);
    }
    return texts;
}
constexpr std::array<ByteText, byte_values> byte_texts = make_byte_texts();

// The events on a byte, in the order of TraceLine::ByteEvent: name, word, and whether the
// character is shown after the hex.
struct ByteEventText {
    std::string_view name;
    std::string_view word;
    bool character;
};
constexpr std::array<ByteEventText, TraceLine::byte_event_count> byte_event_texts = {{
    {trace_format::rx, {}, true},
    {trace_format::tx, {}, true},
    {trace_format::lost, trace_format::lost_uart, false},
    {trace_format::lost, trace_format::lost_ring, false},
}};

// Writes an event on a byte after the label's blank: "rx 41 'A'", "lost ring 41"; returns
// the end.
char* put_byte_event(char* out, TraceLine::ByteEvent event, std::uint8_t byte) {
    const ByteEventText& text = byte_event_texts[static_cast<std::size_t>(event)];
    out = std::copy(text.name.begin(), text.name.end(), out);
    *out++ = ' ';
    if (!text.word.empty()) {
        out = std::copy(text.word.begin(), text.word.end(), out);
        *out++ = ' ';
    }
    return text.character ? put_byte(out, byte) : put_hex_byte(out, byte);
}

std::string line_event(const char* name, bool on) {
    return std::string(name) + (on ? " 1" : " 0");
}

}  // namespace

// --- TraceFile ---

namespace {

// The trace files open now, for the signal handlers' last write.
constexpr std::size_t most_open_traces = 8;
TraceFile* open_traces[most_open_traces] = {};

// The time field: "SSSSS.UUUUUU", the seconds right-aligned in their columns (more when
// they need more), and six decimals.
constexpr int seconds_columns = 5;
constexpr int decimal_base = 10;
constexpr std::int64_t thousand = 1000;
constexpr std::int64_t hundred = 100;
// The three decimals of the milliseconds, and those of the microseconds.
constexpr std::size_t millis_digits = 3;

// Writes the seconds right-aligned in their columns, and the point; returns the end.
char* put_seconds(char* out, std::int64_t seconds) {
    char digits[TraceTime::room];
    int count = 0;
    auto rest = static_cast<std::uint64_t>(seconds);
    do {
        digits[count++] = static_cast<char>('0' + rest % decimal_base);
        rest /= decimal_base;
    } while (rest != 0);
    for (int pad = seconds_columns - count; pad > 0; --pad) {
        *out++ = ' ';
    }
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out++ = '.';
    return out;
}

// The time field at the start of an event line, without its leading blanks.
std::string time_text(const char* field) {
    std::size_t first = 0;
    while (field[first] == ' ') {
        ++first;
    }
    std::size_t end = first;
    while (field[end] != ' ' && field[end] != '\n') {
        ++end;
    }
    return std::string(field + first, end - first);
}

// The time as the trace shows it, without the leading blanks.
std::string time_text_of(base::Nanos when) {
    char field[TraceTime::room + 1];
    TraceTime time;
    *time.put(field, when) = '\n';
    return time_text(field);
}

}  // namespace

// --- TraceTime ---

namespace {

constexpr std::array<std::array<char, 4>, 1000> make_three_digits() {
    std::array<std::array<char, 4>, 1000> texts{};
    for (std::size_t value = 0; value < texts.size(); ++value) {
        texts[value][0] = static_cast<char>('0' + value / hundred);
        texts[value][1] = static_cast<char>('0' + value / decimal_base % decimal_base);
        texts[value][2] = static_cast<char>('0' + value % decimal_base);
    }
    return texts;
}

}  // namespace

const std::array<TraceTime::ThreeDigits, 1000> TraceTime::three_digits = make_three_digits();

void TraceTime::set_millisecond(base::Nanos when) {
    const std::int64_t millis = std::max<base::Nanos>(when, 0) / base::nanos_per_ms;
    millisecond_ = millis * base::nanos_per_ms;
    const std::int64_t seconds = millis / thousand;
    if (seconds != seconds_) {
        seconds_ = seconds;
        micros_at_ = static_cast<std::size_t>(put_seconds(text_, seconds) - text_) + millis_digits;
        length_ = micros_at_ + millis_digits;
    }
    std::memcpy(text_ + micros_at_ - millis_digits,
                three_digits[static_cast<std::size_t>(millis - seconds * thousand)].data(),
                millis_digits);
}

base::Result<std::shared_ptr<TraceFile>> TraceFile::open(const std::string& path) {
    // Written over and cut after the header (see OutputStart): a trace is large, and is often
    // written again at the same path.
    const base::Result<int> opened =
        base::open_output_file(path, base::output_file_mode, base::OutputStart::written_over);
    std::FILE* stream = opened.ok() ? ::fdopen(opened.value(), "w") : nullptr;
    if (stream == nullptr) {
        const int cause = opened.ok() ? errno : opened.system_error();
        if (opened.ok()) {
            ::close(opened.value());
        }
        const std::string why = opened.ok() ? path + ": " + std::strerror(cause) : opened.error();
        return base::fail(
            "cannot write the trace file " + why +
                (cause != 0 && cause != ELOOP ? " (check the directory and its permissions)" : ""),
            cause);
    }
    // The file's own buffering is ours: what flush() writes has left the process.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    auto file = std::make_shared<TraceFile>(stream, "the trace file " + path);
    file->owned_ = true;
    file->write_line(std::string(trace_format::header_line), 0);
    // Written at once, so that a file that takes nothing is told before the run begins.
    file->flush();
    const base::Status cut = base::cut_output_file(fileno(stream), path);
    if (!cut.ok()) {
        return base::fail("cannot write the trace file " + cut.error(), cut.system_error());
    }
    return file;
}

TraceFile::TraceFile(std::FILE* stream, std::string name)
    : stream_(stream), name_(std::move(name)), buffer_(new char[buffer_bytes]) {
    for (TraceFile*& slot : open_traces) {
        if (slot == nullptr) {
            slot = this;
            break;
        }
    }
}

TraceFile::~TraceFile() {
    close();
    for (TraceFile*& slot : open_traces) {
        if (slot == this) {
            slot = nullptr;
        }
    }
}

void TraceFile::close() {
    flush();
    if (!owned_ || stream_ == nullptr) {
        return;
    }
    const bool closed = std::fclose(stream_) == 0;
    const int cause = errno;
    stream_ = nullptr;
    if (!closed && !failed_) {
        failed_ = true;
        add_line_notice(name_ + " could not be written to the end (" + std::strerror(cause) +
                        "): its last events may be missing.");
    }
}

std::string TraceFile::event_time_at(std::size_t offset) const {
    if (offset < untimed_end_) {
        return time_text_of(untimed_when_);
    }
    std::size_t start = offset;
    while (start > 0 && buffer_[start - 1] != '\n') {
        --start;
    }
    return time_text(&buffer_[start]);
}

void TraceFile::fail_from(const std::string& from, int cause) {
    failed_ = true;
    used_ = 0;
    written_ = 0;
    add_line_notice(name_ + " could not be written (" + std::strerror(cause) +
                    "): it lacks every event from " + from + " s on.");
}

void TraceFile::flush() {
    if (failed_ || stream_ == nullptr) {
        return;
    }
    const Busy busy(*this);
    if (waiting_ != 0) {
        write_arrived();
    }
    write_out();
}

void TraceFile::write_out() {
    if (failed_ || stream_ == nullptr || used_ == 0) {
        return;
    }
    while (written_ < used_) {
        const std::size_t count = std::fwrite(&buffer_[written_], 1, used_ - written_, stream_);
        written_ = written_ + count;
        if (written_ < used_ || std::fflush(stream_) != 0) {
            const int cause = errno;
            if (cause == EINTR) {
                std::clearerr(stream_);
                continue;
            }
            fail_from(event_time_at(written_ < used_ ? written_ : 0), cause);
            return;
        }
    }
    used_ = 0;
    written_ = 0;
    untimed_end_ = 0;
}

void TraceFile::write_buffer_at_once() {
    const int fd = stream_ != nullptr ? fileno(stream_) : -1;
    while (fd >= 0 && !failed_ && written_ < used_) {
        const ssize_t count = ::write(fd, &buffer_[written_], used_ - written_);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        written_ = written_ + static_cast<std::size_t>(count);
    }
}

void flush_traces_at_once() {
    for (TraceFile* trace : open_traces) {
        if (trace != nullptr) {
            trace->write_at_once();
        }
    }
}

char* TraceFile::room_for(std::size_t length, std::string& spill) {
    // Only the buffer is written out: the bytes whose time has come were written before this
    // event by its caller, which may itself be writing them.
    if (used_ + length > buffer_bytes) {
        make_room();
    }
    if (length <= buffer_bytes) {
        return &buffer_[used_];
    }
    spill.resize(length);
    return spill.data();
}

void TraceFile::commit(std::size_t length, const std::string& spill, base::Nanos when) {
    if (spill.empty()) {
        // The line is whole before a signal handler may see it.
        std::atomic_signal_fence(std::memory_order_release);
        used_ = used_ + length;
        return;
    }
    make_room();
    const bool written = !failed_ && std::fwrite(spill.data(), 1, length, stream_) == length &&
                         std::fflush(stream_) == 0;
    if (!written && !failed_) {
        fail_from(time_text_of(when), errno);
    }
}

void TraceFile::write_whole(std::string_view line, base::Nanos when) {
    if (failed_ || stream_ == nullptr) {
        return;
    }
    std::string spill;
    char* out = room_for(line.size(), spill);
    if (failed_) {
        return;
    }
    std::copy(line.begin(), line.end(), out);
    commit(line.size(), spill, when);
}

void TraceFile::write_line(const std::string& line, base::Nanos when) {
    write_whole(line + "\n", when);
    if (!failed_) {
        untimed_end_ = used_;
        untimed_when_ = when;
    }
}

void TraceFile::make_room() {
    if (!at_once_) {
        write_out();
        return;
    }
    write_buffer_at_once();
    used_ = 0;
    written_ = 0;
    untimed_end_ = 0;
}

void TraceFile::write_arrived() {
    if (lines_.size() == 1) {
        lines_.front()->write_arrived_bytes();
        return;
    }
    for (;;) {
        TraceLine* first = nullptr;
        for (TraceLine* line : lines_) {
            if (line->next_arrived() && (first == nullptr || line->arrives_before(*first))) {
                first = line;
            }
        }
        if (first == nullptr) {
            return;
        }
        first->write_next_arrival();
    }
}

void TraceFile::write_at_once() {
    // Bytes that wait are written only when nothing was being changed as the signal came.
    if (busy_ == 0 && waiting_ != 0 && !failed_ && stream_ != nullptr) {
        at_once_ = true;
        write_arrived();
        at_once_ = false;
    }
    write_buffer_at_once();
}

void TraceFile::write_timed(base::Nanos when, std::string_view label, std::string_view event) {
    const std::size_t text_bytes = (label.empty() ? 0 : 1 + label.size()) + 1 + event.size();
    if (text_bytes <= short_event_bytes) {
        char* out = begin_line(when);
        if (out == nullptr) {
            return;
        }
        if (!label.empty()) {
            *out++ = ' ';
            out = std::copy(label.begin(), label.end(), out);
        }
        *out++ = ' ';
        end_event(std::copy(event.begin(), event.end(), out));
        return;
    }
    // A long event (an error's message) as a line of its own.
    char time[TraceTime::room];
    std::string line(time, time_.put(time, when));
    if (!label.empty()) {
        line.append(" ").append(label);
    }
    line.append(" ").append(event).append("\n");
    write_whole(line, when);
}

// --- TraceLine ---

TraceLine::TraceLine(std::unique_ptr<base::LineBackend> inner, std::shared_ptr<TraceFile> file,
                     std::string label)
    : LineDecorator(std::move(inner)), file_(std::move(file)), label_(std::move(label)) {
    static_assert(byte_prefix_room + byte_text_bytes + 1 <= TraceFile::short_event_bytes,
                  "an event on a byte fits the room of a short event");
    if (file_) {
        const TraceFile::Busy busy(*file_);
        file_->lines_.push_back(this);
    }
    // " com1 rx ", or " rx " without a label, for each event on a byte.
    quick_bytes_ = true;
    for (std::size_t event = 0; event < byte_event_count; ++event) {
        const ByteEventText& text = byte_event_texts[event];
        const std::size_t length = 1 + (label_.empty() ? 0 : label_.size() + 1) + text.name.size() +
                                   1 + (text.word.empty() ? 0 : text.word.size() + 1);
        if (length > byte_prefix_room) {
            quick_bytes_ = false;
            return;
        }
        BytePrefix& prefix = byte_prefixes_[event];
        char* out = prefix.text.data();
        *out++ = ' ';
        if (!label_.empty()) {
            out = std::copy(label_.begin(), label_.end(), out);
            *out++ = ' ';
        }
        out = std::copy(text.name.begin(), text.name.end(), out);
        *out++ = ' ';
        if (!text.word.empty()) {
            out = std::copy(text.word.begin(), text.word.end(), out);
            *out++ = ' ';
        }
        prefix.length = static_cast<std::size_t>(out - prefix.text.data());
        prefix.character = text.character;
    }
}

TraceLine::~TraceLine() {
    if (!file_) {
        return;
    }
    const TraceFile::Busy busy(*file_);
    std::vector<TraceLine*>& lines = file_->lines_;
    lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
    file_->waiting_ -= waiting_bytes_.size() - next_byte_;
}

std::string TraceLine::describe_byte(std::uint8_t byte) {
    char text[byte_text_bytes];
    return std::string(text, put_byte(text, byte));
}

void TraceLine::note_byte(ByteEvent event, std::uint8_t byte) const {
    if (in_transmit_ || !file_ || !quick_bytes_) {
        note_byte_slowly(event, byte);
        return;
    }
    const TraceFile::Busy busy(*file_);
    if (file_->waiting_ != 0) {
        file_->write_arrived();
    }
    // Before attach() the machine has not been switched on: its clock stands at 0.
    write_byte_event(clock() != nullptr ? clock()->now() : 0, event, byte);
    flush_soon();
}

void TraceLine::note_byte_slowly(ByteEvent event, std::uint8_t byte) const {
    char text[event_text_bytes];
    note(
        std::string_view(text, static_cast<std::size_t>(put_byte_event(text, event, byte) - text)));
}

void TraceLine::write_byte_event_slowly(base::Nanos when, ByteEvent event,
                                        std::uint8_t byte) const {
    char text[event_text_bytes];
    file_->write_timed(
        when, label_,
        std::string_view(text, static_cast<std::size_t>(put_byte_event(text, event, byte) - text)));
}

inline void TraceLine::write_quick_byte(base::Nanos when, const BytePrefix& prefix,
                                        std::uint8_t byte) const {
    // Written straight into the file's buffer.
    char* out = file_->begin_line(when);
    if (out != nullptr) {
        std::memcpy(out, prefix.text.data(), byte_prefix_room);
        out += prefix.length;
        const ByteText& text = byte_texts[byte];
        std::memcpy(out, text.text.data(), byte_text_bytes);
        file_->end_event(out + (prefix.character ? text.length : hex_byte_bytes));
    }
}

void TraceLine::write_byte_event(base::Nanos when, ByteEvent event, std::uint8_t byte) const {
    if (!quick_bytes_) {
        write_byte_event_slowly(when, event, byte);
        return;
    }
    write_quick_byte(when, byte_prefixes_[static_cast<std::size_t>(event)], byte);
}

void TraceLine::note(std::string_view event) const {
    if (in_transmit_) {
        held_.emplace_back(event);
    } else if (file_) {
        // Before attach() the machine has not been switched on: its clock stands at 0.
        file_->write_event(clock() != nullptr ? clock()->now() : 0, label_, event);
        flush_soon();
    }
}

void TraceLine::schedule_flush() const {
    flush_scheduled_ = true;
    clock()->schedule_in(trace_flush_delay, events_.guarded([this] {
        flush_scheduled_ = false;
        file_->flush();
        if (next_byte_ < waiting_bytes_.size()) {
            flush_soon();
        }
    }));
}

void TraceLine::log_status_changes(std::uint8_t before, std::uint8_t after) const {
    for (const NamedLine& line : status_line_names) {
        if ((before ^ after) & line.bit) {
            note(line_event(line.name, after & line.bit));
        }
    }
}

base::Status TraceLine::acquire() {
    base::Status acquired = inner().acquire();
    if (!acquired.ok()) {
        note(std::string(trace_format::error) + " " + base::program_message(acquired.error()));
    }
    return acquired;
}

base::Status TraceLine::open() {
    base::Status opened = inner().open();
    closed_ = false;
    // The error as the user reads it on standard error, after the program's name.
    note(opened.ok()
             ? std::string(trace_format::open)
             : std::string(trace_format::error) + " " + base::program_message(opened.error()));
    return opened;
}

void TraceLine::close() {
    if (!closed_) {
        note(std::string(trace_format::close));
    }
    closed_ = true;
    inner().close();
}

bool TraceLine::transmit(std::uint8_t byte) {
    in_transmit_ = true;
    const bool taken = inner().transmit(byte);
    in_transmit_ = false;
    log_if_lost();
    if (taken) {
        note_byte(ByteEvent::tx, byte);
    }
    std::vector<std::string> reactions;
    reactions.swap(held_);
    for (const std::string& event : reactions) {
        note(event);
    }
    return taken;
}

void TraceLine::set_control(std::uint8_t mcr_lines) {
    for (const NamedLine& line : control_line_names) {
        if ((control_ ^ mcr_lines) & line.bit) {
            note(line_event(line.name, mcr_lines & line.bit));
        }
    }
    control_ = mcr_lines;
    inner().set_control(mcr_lines);
}

void TraceLine::set_format(const base::LineFormat& format) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %" PRIu32 " %u%c%u", trace_format::format.data(),
                  format.bits_per_second, static_cast<unsigned>(format.data_bits), format.parity,
                  static_cast<unsigned>(format.stop_bits));
    note(text);
    format_ = format;
    character_time_ = base::character_time(format_);
    inner().set_format(format);
}

void TraceLine::poll() {
    inner().poll();
    log_if_lost();
}

void TraceLine::log_ring_full(std::uint8_t byte) {
    note_byte(ByteEvent::lost_ring, byte);
}

void TraceLine::log_if_lost() {
    if (!lost_logged_ && inner().lost()) {
        lost_logged_ = true;
        note(std::string(trace_format::lost) + " " + std::string(trace_format::lost_line));
    }
}

std::uint8_t TraceLine::initial_status() const {
    const std::uint8_t lines = inner().initial_status();
    if (!status_logged_) {
        // The first reading: every line that is on is an event from off.
        status_logged_ = true;
        log_status_changes(0, lines);
        logged_status_ = lines;
    }
    return lines;
}

void TraceLine::line_receive(std::uint8_t byte) {
    log_arrival(byte, receive_room() == 0);
    LineDecorator::line_receive(byte);
}

void TraceLine::log_arrival(std::uint8_t byte, bool lost) {
    base::Clock* const clock = this->clock();
    if (clock == nullptr || !file_) {
        return;
    }
    const base::Nanos at = std::max(rx_free_at_, clock->now()) + character_time_;
    rx_free_at_ = at;
    const base::Clock::EventId order = clock->reserve_id();
    const TraceFile::Busy busy(*file_);
    // While bytes wait, the last run is open to one that follows it.
    const bool waiting = next_byte_ < waiting_bytes_.size();
    waiting_bytes_.push_back(byte);
    ++file_->waiting_;
    if (waiting) {
        ArrivalRun& last = runs_.back();
        if (at == last.next_at && order == last.first_order + last.count && lost == last.lost) {
            ++last.count;
            last.next_at += last.step;
            return;
        }
    }
    start_run(at, order, lost);
}

void TraceLine::start_run(base::Nanos at, base::Clock::EventId order, bool lost) {
    runs_.push_back(ArrivalRun{at, character_time_, at + character_time_, order, 1, lost});
    // On the real clock the flush writes the byte once its time has come.
    flush_soon();
}

bool TraceLine::arrives_before(const TraceLine& other) const {
    const ArrivalRun& run = runs_[next_run_];
    const ArrivalRun& other_run = other.runs_[other.next_run_];
    const base::Nanos at = run.first_at + static_cast<base::Nanos>(next_in_run_) * run.step;
    const base::Nanos other_at =
        other_run.first_at + static_cast<base::Nanos>(other.next_in_run_) * other_run.step;
    if (at != other_at) {
        return at < other_at;
    }
    return run.first_order + next_in_run_ < other_run.first_order + other.next_in_run_;
}

void TraceLine::write_arrived_bytes() {
    const base::Nanos now = clock()->now();
    while (next_run_ < runs_.size()) {
        const ArrivalRun& run = runs_[next_run_];
        const ByteEvent event = run.lost ? ByteEvent::lost_uart : ByteEvent::rx;
        const BytePrefix& prefix = byte_prefixes_[static_cast<std::size_t>(event)];
        base::Nanos at = run.first_at + static_cast<base::Nanos>(next_in_run_) * run.step;
        std::size_t i = next_in_run_;
        // The bytes due by now; the one due at this very moment, if any, only once the clock
        // has passed its place.
        for (; i < run.count && at <= now; ++i, at += run.step) {
            if (at == now && !clock()->has_passed(now, run.first_order + i)) {
                break;
            }
            const std::uint8_t byte = waiting_bytes_[next_byte_++];
            if (!quick_bytes_) {
                write_byte_event_slowly(at, event, byte);
                continue;
            }
            write_quick_byte(at, prefix, byte);  // the run's event text at hand
        }
        file_->waiting_ -= i - next_in_run_;
        next_in_run_ = i;
        if (i < run.count) {
            break;
        }
        ++next_run_;
        next_in_run_ = 0;
    }
    let_go_written();
}

void TraceLine::let_go_written() {
    if (next_byte_ == waiting_bytes_.size()) {
        // None wait: the room is used again from the start.
        waiting_bytes_.clear();
        runs_.clear();
        next_byte_ = 0;
        next_run_ = 0;
    } else if (next_byte_ >= compact_after_bytes && 2 * next_byte_ >= waiting_bytes_.size()) {
        // Bytes keep coming while some wait (a line that never pauses): the written ones go.
        waiting_bytes_.erase(waiting_bytes_.begin(),
                             waiting_bytes_.begin() + static_cast<std::ptrdiff_t>(next_byte_));
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(next_run_));
        next_byte_ = 0;
        next_run_ = 0;
    }
}

void TraceLine::write_next_arrival() {
    const ArrivalRun& run = runs_[next_run_];
    const base::Nanos at = run.first_at + static_cast<base::Nanos>(next_in_run_) * run.step;
    const ByteEvent event = run.lost ? ByteEvent::lost_uart : ByteEvent::rx;
    const std::uint8_t byte = waiting_bytes_[next_byte_++];
    if (++next_in_run_ == run.count) {
        ++next_run_;
        next_in_run_ = 0;
    }
    --file_->waiting_;
    let_go_written();
    write_byte_event(at, event, byte);
}

void TraceLine::line_status(std::uint8_t msr_lines) {
    log_status_changes(logged_status_, msr_lines);
    logged_status_ = msr_lines;
    status_logged_ = true;
    LineDecorator::line_status(msr_lines);
}

}  // namespace lines
