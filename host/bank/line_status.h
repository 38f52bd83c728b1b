// What the bank knows of one line while it runs: built from the line's progress events, shown
// as one status row in a terminal, or as one line when the run ends without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bank/progress.h"
#include "host/run_result.h"

namespace host::bank {

struct LineStatus {
    std::string name;       // the line as the user gave it
    std::string file_name;  // the same, made safe as a file name and unique in the bank
    bool ready = false;     // open and locked, waiting for the answer
    bool started = false;   // told to go on
    bool port_open = false;
    bool in_dtr_pulse = false;
    int cycle = 0;  // reset cycles begun
    std::string command;
    std::optional<std::string> last_answer;
    std::optional<std::string> refusal;  // why the line could not be opened
    // The result record, complete once "done" arrived.
    ResultRecord record;
    bool record_started = false;
    bool ended = false;

    // Takes one event; returns whether what a row shows changed.
    bool apply(const Event& e);

    // "cycle 2 of 4: AT&f", "DTR pulse (cycle 1 of 4)", "success in 2.4 s" ...
    std::string phase_text() const;
    // The status row: name, phase, last answer, cut to width columns.
    std::string row(std::size_t name_width, std::size_t width) const;
    // The line said when the line's run ends without a terminal.
    std::string ending_line() const;
};

// The text for a duration as the rows and the summary show it: "2.4 s".
std::string seconds_text(double seconds);

// What the bank shows of a line's text: what the modem or the program sent (commands,
// answers), byte by byte as the single run's screen shows it; other text (names, notices) with
// its control bytes made visible. Nothing the modem sent reaches the user's terminal as a
// control sequence.
std::string shown_line_text(std::string_view sent);
std::string shown_text(std::string_view text);

}  // namespace host::bank
