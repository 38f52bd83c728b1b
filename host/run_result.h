// The result file of --result=FILE: one JSON object that tells a script how the run ended.
// It is written to a temporary file in the same folder and renamed over FILE, so a reader
// sees the old file or the whole new one, never a part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/outcome.h"

namespace host {

// The modem's answer to a command it refuses.
inline constexpr std::string_view modem_error_answer = "ERROR";

// One command of a reset cycle and what the modem answered to it.
struct CommandExchange {
    std::string command;               // as sent, without its carriage return
    std::vector<std::string> answers;  // the modem's lines after it, blank lines left out
};

struct ResultRecord {
    // Until a run tells how it ended, it is taken as one that broke.
    Outcome outcome = Outcome::runtime_error;
    int exit_code = 0;
    std::optional<int> runtime_error;  // the run-time error's code
    std::optional<int> signal;         // the signal that ended the run
    std::optional<int> port;           // 1 or 2: the port the program opened
    std::optional<std::string> line;   // what stood on that port
    int cycles = 0;
    std::vector<CommandExchange> commands;  // the last reset cycle's
    std::optional<std::string> last_response;
    // From the answer at the prompt (the go, in a bank) to the ending; without an answer, from
    // power-on. The wait for that answer is key_wait_s: unset when no key was taken.
    double duration_s = 0;
    std::optional<double> key_wait_s;
    std::vector<std::string> notices;
};

// text as a JSON string, quotes included. Bytes that are not valid UTF-8 become U+FFFD.
std::string json_string(const std::string& text);

// A JSON object written field by field as the result file has it: "{", each field on a line
// of its own after indent blanks, "}" on a line of its own.
class JsonObject {
  public:
    explicit JsonObject(std::size_t indent = default_indent) : indent_(indent) {}
    // Adds "NAME": VALUE; raw_value is JSON already (json_string, a number, null ...).
    JsonObject& field(const char* name, const std::string& raw_value);
    // The object so far, closed, without a newline after it.
    std::string text() const;

  private:
    static constexpr std::size_t default_indent = 2;
    std::size_t indent_;
    std::string text_;
    bool first_ = true;
};

// text as a JSON string, or null when there is none.
std::string string_or_null(const std::optional<std::string>& value);

// The result file's text: the record's object and a newline.
std::string result_json(const ResultRecord& result);
// The record's fields, for an object that puts fields of its own in front of them.
void add_result_fields(const ResultRecord& result, JsonObject& object);

// Writes text to path through a temporary file in path's folder and a rename, which replaces
// only a regular file or nothing. A failure's sentence says what went wrong.
base::Status write_file_atomically(const std::string& path, const std::string& text);

// Makes path ready, before the run, for the result this run will write: nothing may stand
// there but a regular file of this user's, which is removed now, so that no script reads an
// earlier run's outcome while this one runs, or after it when its own cannot be written. A
// FIFO, a device, a link, a folder or another user's file is refused, and so is a folder in
// which no file can be made.
base::Status take_result_path(const std::string& path);

}  // namespace host
