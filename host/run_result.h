// The result file of --result=FILE: one JSON object that tells a script how the run ended.
// It is written to a temporary file in the same folder and renamed over FILE, so a reader
// sees the old file or the whole new one, never a part.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/dialogue_recorder.h"

namespace host {

struct ResultRecord {
    std::string outcome;
    int exit_code = 0;
    std::optional<int> runtime_error;  // the run-time error's code
    std::optional<int> signal;         // the signal that ended the run
    std::optional<int> port;           // 1 or 2: the port the program opened
    std::optional<std::string> line;   // what stood on that port
    int cycles = 0;
    std::vector<CommandExchange> commands;  // the last reset cycle's
    std::optional<std::string> last_response;
    double duration_s = 0;
    std::vector<std::string> notices;
};

// text as a JSON string, quotes included. Bytes that are not valid UTF-8 become U+FFFD.
std::string json_string(const std::string& text);

std::string result_json(const ResultRecord& result);

// Writes text to path through a temporary file in path's folder and a rename. A failure's
// sentence says what went wrong.
base::Status write_file_atomically(const std::string& path, const std::string& text);

// Whether a file can be created in path's folder; a failure's sentence says what stands in
// the way.
base::Status check_result_path(const std::string& path);

}  // namespace host
