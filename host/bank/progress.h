// The channel from a line's run to the bank that started it: one event a text line,
// "KIND TEXT", TEXT escaped so that it holds no newline. The run tells when its line is open
// and locked (or why not), what happens on the line (DTR, each command sent), what the program
// tells (each reset cycle it begins, each line of the modem's as it reads it), and at its end
// the whole result record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/run_result.h"

namespace host::bank {

// The kinds of event, as written on the channel.
namespace event {
constexpr std::string_view ready = "ready";        // the line is open and locked
constexpr std::string_view refused = "refused";    // TEXT: why it cannot be opened
constexpr std::string_view answered = "answered";  // the banner's prompt was answered, go on
constexpr std::string_view open = "open";          // the program opened the port
constexpr std::string_view dtr = "dtr";            // TEXT: 0 or 1
constexpr std::string_view cycle = "cycle";        // TEXT: the reset cycle the program begins
constexpr std::string_view send = "send";          // TEXT: a command line, without its CR
constexpr std::string_view answer = "answer";      // TEXT: the modem's line as the program read it
constexpr std::string_view result = "result";      // TEXT: one field of the result record
constexpr std::string_view done = "done";          // the result record is complete
}  // namespace event

// What the bank writes on a line's go channel, one byte.
constexpr char go_byte = 'g';
constexpr char quit_byte = 'q';

struct Event {
    std::string kind;
    std::string text;

    bool operator==(const Event&) const = default;
};

// One event as a line of the channel, newline included.
std::string encode_event(std::string_view kind, std::string_view text = {});

// Splits what has arrived so far into events; a partial last line stays in pending.
std::vector<Event> take_events(std::string& pending);

// The result record as events (each field a "result" event, then "done"), and back.
std::vector<std::string> encode_record(const ResultRecord& record);
// Applies one "result" event's text to the record being built; false for a text it cannot
// read (the field is left alone).
bool apply_record_field(const std::string& text, ResultRecord& record);

// Writes all of text to fd, going on after interruptions; false when the reader is gone.
bool write_all(int fd, std::string_view text);

}  // namespace host::bank
