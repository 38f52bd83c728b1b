// The bank's ending: the summary table, the result file with one object per line, the exit
// status, and the safe file names the lines' logs are written under.
#pragma once

#include <string>
#include <vector>

#include "host/bank/line_status.h"

namespace host::bank {

// A line as a file name: what is not a letter, digit, '.', '-' or '_' becomes '_', leading
// '_' and '.' go ("/dev/ttyUSB0" -> "dev_ttyUSB0", "tcp:10.0.0.7:7000" -> "tcp_10.0.0.7_7000").
std::string safe_file_name(const std::string& line);

// Safe file names for every line, made unique by "-2", "-3" ... in the order given.
std::vector<std::string> unique_file_names(const std::vector<std::string>& lines);

// The names the rows, the summary and the result give the lines: each line as given, and a
// line given more than once as "sim (2)", "sim (3)" ... from its second time on.
std::vector<std::string> unique_line_names(const std::vector<std::string>& lines);

// The line whose outcome is the worst (the first such line); nullptr for an empty bank.
const LineStatus* worst_line(const std::vector<LineStatus>& lines);

// 0 when every line succeeded, else the exit code of the worst line.
int bank_exit_code(const std::vector<LineStatus>& lines);

// The summary table: line, outcome, cycles, last response, duration, notices. A notice that
// more than one line has (its line's own name aside) is said once, under the table, with the
// names of its lines, and marked "[N]" in their rows; the rest wrap under their own column
// within width columns (0: no wrapping).
std::string summary_table(const std::vector<LineStatus>& lines, std::size_t width = 0);

// Where each line's files went, for the result file (empty: none written).
struct LineFiles {
    std::string transcript;
    std::string trace;
};

// The result file: {"lines": [one object per line], "summary": {...}}.
std::string bank_json(const std::vector<LineStatus>& lines, const std::vector<LineFiles>& files,
                      double wall_seconds);

}  // namespace host::bank
