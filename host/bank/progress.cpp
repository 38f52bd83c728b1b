/*
 * Carries events and the result record over a byte channel as text, one event to a line.
 * encode_event() writes the kind, a blank and the escaped text; take_events() splits what has
 * arrived back into events and undoes the escapes. encode_record() spreads a record over several
 * result events and closes with done, and apply_record_field() puts it together again one field at
 * a time. Both sides share the names in the field namespace, and the order of events matters,
 * since an answer belongs to the command before it.
 */
#include "host/bank/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/control_chars.h"

namespace host::bank {
namespace {

constexpr char escape_char = '\\';
constexpr int hex_digits_per_byte = 2;

// Keeps an event on one line whatever bytes its text holds: a line feed becomes a backslash and n,
// and other control bytes become \x and two hex digits, so a carriage return is written \x0D. The
// backslash itself is doubled so that unescape() can tell it from an escape. Bytes from 0x80 up
// pass unchanged.
void append_escaped(std::string_view text, std::string& out) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == escape_char) {
            out += "\\\\";
        } else if (byte == ascii::lf) {
            out += "\\n";
        } else if (byte < ' ' || byte == ascii::del) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The reverse of append_escaped; an escape it does not know stands for itself.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != escape_char || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            // Here i stands on the x, so both digits must lie within the text. For \x0D alone, i
            // is 1 and the size 4: 1 + 2 < 4 holds, the digits 0 and D give 0 << 4 | 13 = 13, and
            // i moves on to the last digit.
            out += static_cast<char>(ascii::lf);
        } else if (next == 'x' && i + hex_digits_per_byte < text.size() &&
                   hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
            i += hex_digits_per_byte;
        } else {
            // Covers the doubled backslash, which yields one, and an unknown or cut-off escape,
            // which loses only its backslash: \x4 gives x4.
            out += next;
        }
    }
    return out;
}

// The record's fields as the "result" events name them.
namespace field {
// A field name must hold no blank, because apply_record_field() ends the name at the first one.
constexpr std::string_view outcome = "outcome";
constexpr std::string_view exit_code = "exit_code";
constexpr std::string_view runtime_error = "runtime_error";
constexpr std::string_view signal = "signal";
constexpr std::string_view port = "port";
constexpr std::string_view line = "line";
constexpr std::string_view cycles = "cycles";
constexpr std::string_view command = "command";  // starts the next of the last cycle's commands
constexpr std::string_view answer = "answer";    // an answer to the command before it
constexpr std::string_view last_response = "last_response";
constexpr std::string_view duration_s = "duration_s";
constexpr std::string_view key_wait_s = "key_wait_s";
constexpr std::string_view notice = "notice";
}  // namespace field

std::string field_event(std::string_view name, const std::string& value) {
    return encode_event(event::result, std::string(name) + " " + value);
}

// Accepts a decimal number with nothing after it and leaves value untouched on failure.
bool parse_int(const std::string& text, int& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise look
    // like one here.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // A long may be wider than an int: where it has 64 bits, 2147483648 parses without an error
    // and is refused by the range test.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Unlike parse_int(), this writes value even when text after the number makes it return false.
bool parse_seconds(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// Takes the integer fields once apply_record_field() has ruled out the others; false means the
// value is no integer or the name is unknown.
bool apply_number_field(std::string_view name, const std::string& value, ResultRecord& record) {
    int number = 0;
    if (!parse_int(value, number)) {
        return false;
    }
    if (name == field::exit_code) {
        record.exit_code = number;
    } else if (name == field::runtime_error) {
        record.runtime_error = number;
    } else if (name == field::signal) {
        record.signal = number;
    } else if (name == field::port) {
        record.port = number;
    } else if (name == field::cycles) {
        record.cycles = number;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The kind is written as it is, so it must hold no blank or line feed. With empty text the blank
// is left out too. A cycles field of 2 travels as "result cycles 2" and a line feed.
std::string encode_event(std::string_view kind, std::string_view text) {
    std::string line(kind);
    if (!text.empty()) {
        line += ' ';
        append_escaped(text, line);
    }
    return line + '\n';
}

// Takes only whole lines and leaves the rest for the next read: "done", a line feed and "res" give
// one event and leave "res" in pending.
std::vector<Event> take_events(std::string& pending) {
    std::vector<Event> events;
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', start)) {
        const std::string_view line = std::string_view(pending).substr(start, end - start);
        // Only the first blank separates, so blanks within the text survive. Without one, substr
        // takes the whole line as the kind and the text stays empty.
        const std::size_t blank = line.find(' ');
        Event e;
        e.kind = std::string(line.substr(0, blank));
        if (blank != std::string_view::npos) {
            e.text = unescape(line.substr(blank + 1));
        }
        events.push_back(std::move(e));
        start = end + 1;
    }
    // Erased once after the loop, since each line is a view into pending and start counts from its
    // old beginning.
    pending.erase(0, start);
    return events;
}

// An optional field without a value sends no event, so the reader's copy stays unset too; one that
// is set but empty is still sent and arrives as an empty string.
std::vector<std::string> encode_record(const ResultRecord& record) {
    std::vector<std::string> lines;
    lines.push_back(field_event(field::outcome, outcome_name(record.outcome)));
    lines.push_back(field_event(field::exit_code, std::to_string(record.exit_code)));
    if (record.runtime_error) {
        lines.push_back(field_event(field::runtime_error, std::to_string(*record.runtime_error)));
    }
    if (record.signal) {
        lines.push_back(field_event(field::signal, std::to_string(*record.signal)));
    }
    if (record.port) {
        lines.push_back(field_event(field::port, std::to_string(*record.port)));
    }
    if (record.line) {
        lines.push_back(field_event(field::line, *record.line));
    }
    lines.push_back(field_event(field::cycles, std::to_string(record.cycles)));
    for (const CommandExchange& exchange : record.commands) {
        // Each command goes out directly before its own answers, the only thing that ties them
        // together on the channel.
        lines.push_back(field_event(field::command, exchange.command));
        for (const std::string& answer : exchange.answers) {
            lines.push_back(field_event(field::answer, answer));
        }
    }
    if (record.last_response) {
        lines.push_back(field_event(field::last_response, *record.last_response));
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", record.duration_s);
    lines.push_back(field_event(field::duration_s, seconds));
    if (record.key_wait_s) {
        std::snprintf(seconds, sizeof seconds, "%.3f", *record.key_wait_s);
        lines.push_back(field_event(field::key_wait_s, seconds));
    }
    for (const std::string& notice : record.notices) {
        lines.push_back(field_event(field::notice, notice));
    }
    // Must stay last: it tells the reader that the record is complete.
    lines.push_back(encode_event(event::done));
    return lines;
}

// Takes the text after unescaping, such as "cycles 2", and splits it at the first blank. Returns
// false for an unknown name or a value that does not parse.
bool apply_record_field(const std::string& text, ResultRecord& record) {
    const std::size_t blank = text.find(' ');
    const std::string_view name = std::string_view(text).substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    if (name == field::outcome) {
        const std::optional<Outcome> outcome = outcome_named(value);
        if (!outcome) {
            return false;
        }
        record.outcome = *outcome;
    } else if (name == field::line) {
        record.line = value;
    } else if (name == field::command) {
        // Opens a new exchange with no answers; the answer fields that follow go to the back one.
        record.commands.push_back({value, {}});
    } else if (name == field::answer) {
        if (record.commands.empty()) {
            return false;
        }
        record.commands.back().answers.push_back(value);
    } else if (name == field::last_response) {
        record.last_response = value;
    } else if (name == field::notice) {
        record.notices.push_back(value);
    } else if (name == field::duration_s) {
        return parse_seconds(value, record.duration_s);
    } else if (name == field::key_wait_s) {
        // Parsed into a local first, so a refused value leaves key_wait_s unset.
        double seconds = 0;
        if (!parse_seconds(value, seconds)) {
            return false;
        }
        record.key_wait_s = seconds;
    } else {
        return apply_number_field(name, value, record);
    }
    return true;
}

// A write may take only part of the text, so the loop goes on with what remains. On false, some of
// the text may already have been written.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace host::bank
