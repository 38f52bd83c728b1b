/*
 * Reads a text trace into a list of events and stops at the first line that is wrong, naming the
 * file and line. parse_trace cuts the text into lines, checks the header, takes the time, an
 * optional label and the event word from a Fields, and hands that same Fields to an EventParser
 * for the remainder. Since both consume from one Fields, the order of their calls is the grammar
 * of a line. The helpers report a fault as text, empty for none, and parse_trace puts the position
 * in front.
 */
#include "host/timeline/trace_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lines/line_names.h"
#include "lines/trace_format.h"

namespace timeline {
namespace {

namespace format = lines::trace_format;

constexpr int hex_base = 16;
constexpr int decimal_base = 10;
constexpr std::size_t byte_digits = 2;

// The fields of one line, split at single blanks; the time field may be padded in front.
class Fields {
  public:
    // Keeps a view and copies nothing, so the line's text must outlive this object and the fields
    // taken from it.
    explicit Fields(std::string_view line) : rest_(line) {}

    // Takes the next field, or an empty one if only blanks are left. Blanks in front are skipped
    // however many there are, which is what allows a padded time.
    std::string_view next() {
        const std::size_t start = rest_.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            rest_ = {};
            return {};
        }
        rest_.remove_prefix(start);
        // Without a further blank find gives npos, and min turns that into the end of the line, so
        // the last field is taken whole.
        const std::size_t end = std::min(rest_.find(' '), rest_.size());
        std::string_view field = rest_.substr(0, end);
        // The blank after the field stays in rest_, where rest() expects to find and drop it.
        rest_.remove_prefix(end);
        return field;
    }
    // Everything after the next blank, as it is.
    std::string_view rest() {
        // Drops just the one separating blank. Further blanks belong to the text, as in an error
        // message or a shown character.
        if (!rest_.empty() && rest_.front() == ' ') {
            rest_.remove_prefix(1);
        }
        std::string_view all = rest_;
        rest_ = {};
        return all;
    }
    // Trailing blanks do not count as another field.
    bool done() const { return rest_.find_first_not_of(' ') == std::string_view::npos; }

  private:
    std::string_view rest_;
};

// An empty text is refused. parse_time relies on this check to keep out a minus sign, which
// from_chars would accept.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// "SECONDS.MICROS" with exactly the trace's number of decimals.
bool parse_time(std::string_view text, Nanos& time) {
    // "0.054925" is read as 0 seconds and 54925 microseconds, which makes 54925000 ns. The
    // decimals are taken as whole microseconds, so the fixed number of them matters: "0.5" is
    // refused rather than read as 5 microseconds. On failure time is left as it was.
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || !all_digits(text.substr(0, point)) ||
        text.size() - point - 1 != static_cast<std::size_t>(format::time_decimals) ||
        !all_digits(text.substr(point + 1))) {
        return false;
    }
    std::int64_t seconds = 0;
    std::int64_t micros = 0;
    const auto whole = std::from_chars(text.data(), text.data() + point, seconds, decimal_base);
    const auto part =
        std::from_chars(text.data() + point + 1, text.data() + text.size(), micros, decimal_base);
    // One second below the largest whole number that fits, so that adding the microseconds cannot
    // overflow.
    constexpr std::int64_t max_seconds = INT64_MAX / base::nanos_per_second - 1;
    if (whole.ec != std::errc{} || part.ec != std::errc{} || seconds > max_seconds) {
        return false;
    }
    time = seconds * base::nanos_per_second + micros * base::nanos_per_us;
    return true;
}

// Takes exactly two digits, with capital letters only: "4F" gives 4 * 16 + 15 = 79, while "4f" and
// "F" are refused. On failure byte is left as it was.
bool parse_hex_byte(std::string_view text, std::uint8_t& byte) {
    if (text.size() != byte_digits) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'A' && c <= 'F';
        if (!digit && !letter) {
            return false;
        }
        value = value * hex_base + static_cast<unsigned>(digit ? c - '0' : c - 'A' + decimal_base);
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

// Tells an event word from a label, so it must know the same words as EventParser::parse. A word
// added there but not here would be taken for a label.
bool is_event_word(std::string_view word) {
    for (std::string_view known : {format::tx, format::rx, format::format, format::open,
                                   format::close, format::error, format::lost}) {
        if (word == known) {
            return true;
        }
    }
    for (const lines::NamedLine& line : lines::control_line_names) {
        if (word == line.name) {
            return true;
        }
    }
    for (const lines::NamedLine& line : lines::status_line_names) {
        if (word == line.name) {
            return true;
        }
    }
    return false;
}

// Parses a line's event after its time and label; returns what is wrong, or empty.
class EventParser {
  public:
    // Borrows the fields, which must already stand behind the event word, and the event it fills
    // in.
    EventParser(Fields& fields, TraceEvent& event) : fields_(fields), event_(event) {}

    // The word must have passed is_event_word, because anything not matched here is handled as a
    // control or status line. After a fault the event may be half filled, and the caller drops it.
    std::string parse(std::string_view word) {
        if (word == format::tx || word == format::rx) {
            event_.kind = word == format::tx ? EventKind::tx : EventKind::rx;
            return parse_byte();
        }
        if (word == format::format) {
            return parse_format();
        }
        if (word == format::open || word == format::close) {
            event_.kind = word == format::open ? EventKind::open : EventKind::close;
            return fields_.done() ? "" : "\"" + std::string(word) + "\" takes nothing after it";
        }
        if (word == format::error) {
            event_.kind = EventKind::error;
            event_.text = std::string(fields_.rest());
            return "";
        }
        if (word == format::lost) {
            return parse_lost();
        }
        return parse_line_level(word);
    }

  private:
    std::string parse_byte() {
        if (!parse_hex_byte(fields_.next(), event_.byte)) {
            return "a byte must be two hex digits (0-9, A-F)";
        }
        // The shown character is optional. It is taken with rest() and not next(), since for the
        // byte 20 it is itself a blank between quotes.
        const std::string_view shown = fields_.rest();
        if (shown.empty()) {
            return "";
        }
        // Rebuilds what the trace must show for this byte and compares the whole remainder, so "41
        // 'A'" passes and "41 'B'" does not. A quote or a backslash is expected with a backslash
        // in front.
        std::string expected = "'";
        if (event_.byte == '\'' || event_.byte == '\\') {
            expected += '\\';
        }
        expected += static_cast<char>(event_.byte);
        expected += '\'';
        if (shown != expected) {
            return "the character shown does not match the byte's hex digits";
        }
        return "";
    }

    std::string parse_format() {
        event_.kind = EventKind::format;
        const std::string_view speed = fields_.next();
        const std::string_view shape = fields_.next();
        const auto read = std::from_chars(speed.data(), speed.data() + speed.size(),
                                          event_.bits_per_second, decimal_base);
        constexpr std::size_t shape_size = 3;  // data bits, parity, stop bits: "8N1"
        // from_chars stops quietly at the first character that is not a digit, so the end pointer
        // is checked too; otherwise "19200x" would pass as 19200. Of the shape only the length is
        // checked.
        if (read.ec != std::errc{} || read.ptr != speed.data() + speed.size() ||
            shape.size() != shape_size || !fields_.done()) {
            return "a format is a speed and a character format, as \"format 19200 8N1\"";
        }
        // Put together again with a single blank, whatever the spacing in the trace.
        event_.text = std::string(speed) + " " + std::string(shape);
        return "";
    }

    std::string parse_lost() {
        const std::string_view what = fields_.next();
        if (what == format::lost_line && fields_.done()) {
            event_.kind = EventKind::lost_line;
            return "";
        }
        const bool ring = what == format::lost_ring;
        // The order of the tests matters: the byte is taken from the fields only after "ring" or
        // "uart", and done() must look at what is left after it. "lost line" with more behind it
        // also ends up here and is refused.
        if ((ring || what == format::lost_uart) && parse_hex_byte(fields_.next(), event_.byte) &&
            fields_.done()) {
            event_.kind = ring ? EventKind::lost_ring : EventKind::lost_uart;
            return "";
        }
        return "\"lost\" is followed by \"line\", or by \"ring\" or \"uart\" and a byte";
    }

    std::string parse_line_level(std::string_view word) {
        const std::string_view level = fields_.next();
        if ((level != "0" && level != "1") || !fields_.done()) {
            return "\"" + std::string(word) + "\" is followed by 0 or 1 alone";
        }
        // The level is known to be 0 or 1 by now. The two tables then decide whether the word is a
        // control or a status line and give the bit stored for it.
        event_.level = level == "1";
        for (const lines::NamedLine& line : lines::control_line_names) {
            if (word == line.name) {
                event_.kind = EventKind::control;
                event_.line = line.bit;
            }
        }
        for (const lines::NamedLine& line : lines::status_line_names) {
            if (word == line.name) {
                event_.kind = EventKind::status;
                event_.line = line.bit;
            }
        }
        return "";
    }

    Fields& fields_;
    TraceEvent& event_;
};

std::string at_line(const std::string& name, int number) {
    return name + ":" + std::to_string(number) + ": ";
}

// The first line: the format's header, or the reason the file cannot be read.
std::string check_header(std::string_view line) {
    // The header must match to the last character; even a trailing blank or carriage return makes
    // it fail.
    if (line == format::header_line) {
        return "";
    }
    if (line.substr(0, format::header_prefix.size()) == format::header_prefix) {
        return "a trace of format " + std::string(line.substr(format::header_prefix.size())) +
               ", which this program cannot read (it reads format " +
               std::to_string(format::version) + ")";
    }
    // A first line that begins with a valid time looks like an event, so the trace was written
    // without a header. The time itself is not used.
    Fields fields(line);
    Nanos time = 0;
    if (parse_time(fields.next(), time)) {
        return "a trace from an older trellmod, without the line \"" +
               std::string(format::header_line) +
               "\" in front: run it again with this version to draw it";
    }
    return "not a trace: a trace begins with the line \"" + std::string(format::header_line) + "\"";
}

}  // namespace

// Gives each label once, in the order of first appearance. Events without a label add an empty
// string to the list.
std::vector<std::string> Trace::labels() const {
    std::vector<std::string> found;
    for (const TraceEvent& event : events) {
        if (std::find(found.begin(), found.end(), event.label) == found.end()) {
            found.push_back(event.label);
        }
    }
    return found;
}

// On a fault the result is the error alone, without the events read so far. Lines are numbered
// from 1, with the header and remarks counted, so the number matches what an editor shows.
base::Result<Trace> parse_trace(std::string_view text, const std::string& name) {
    Trace trace;
    trace.name = name;
    if (text.empty()) {
        return base::fail(at_line(name, 1) + "the file is empty: not a trace");
    }
    int number = 0;
    Nanos last_time = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        // A last line without a newline is refused even if it could be read, since a time or byte
        // cut off in the middle might still look valid.
        if (end == std::string_view::npos) {
            return base::fail(at_line(name, number) +
                              "the trace is cut short: its last line has no end");
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1) {
            const std::string wrong = check_header(line);
            if (!wrong.empty()) {
                return base::fail(at_line(name, number) + wrong);
            }
            continue;
        }
        // A remark is known by its first character alone. An empty line is not a remark and fails
        // below for want of a time.
        if (!line.empty() && line.front() == format::remark) {
            continue;
        }
        Fields fields(line);
        TraceEvent event;
        event.line_number = number;
        if (!parse_time(fields.next(), event.time)) {
            return base::fail(at_line(name, number) +
                              "an event begins with its time in seconds, as \"0.054925\"");
        }
        // Equal times are allowed, so several events may share a microsecond; those reading the
        // events can rely on their order in time.
        if (event.time < last_time) {
            return base::fail(at_line(name, number) + "the time goes back");
        }
        last_time = event.time;
        // The label is optional: a word that is no event is taken as the label, and the next one
        // must then be an event. A label can therefore not be spelled like an event word.
        std::string_view word = fields.next();
        if (!is_event_word(word)) {
            event.label = std::string(word);
            word = fields.next();
        }
        if (!is_event_word(word)) {
            return base::fail(at_line(name, number) + "no event is called \"" + std::string(word) +
                              "\"");
        }
        const std::string wrong = EventParser(fields, event).parse(word);
        if (!wrong.empty()) {
            return base::fail(at_line(name, number) + wrong);
        }
        trace.events.push_back(std::move(event));
    }
    return trace;
}

base::Result<Trace> read_trace_file(const std::string& path) {
    // Opened as binary so that the bytes arrive unchanged, with no translation of line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Saved at once, because building the message may call functions that change errno.
        const int cause = errno;
        return base::fail("cannot read " + path + ": " + std::strerror(cause), cause);
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Without this test a failed read would pass for a shorter trace. An empty file is no read
    // failure, and parse_trace reports it.
    if (in.bad()) {
        return base::fail("cannot read " + path + ": a read failed");
    }
    return parse_trace(text.str(), path);
}

}  // namespace timeline
