// The bank's parts that need no process: the progress channel's events and result records,
// the status a line's events build, the safe file names, the worst outcome and the summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8_text.h"
#include "host/bank/line_status.h"
#include "host/bank/progress.h"
#include "host/bank/summary.h"

namespace {

using host::bank::Event;
using host::bank::LineStatus;

// take_events removes what it has read from the string it is given, so it works on a copy here and
// the caller's text stays whole. Anything left unread goes with the copy: a test that cares about
// the remainder calls take_events itself.
std::vector<Event> decode(const std::string& text) {
    std::string pending = text;
    return host::bank::take_events(pending);
}

TEST(BankProgress, EventsSurviveTheChannelWhateverTheirText) {
    // The texts aim at the channel's own syntax: a newline that would end the event early, a
    // backslash that may read as an escape, and a backslash followed by n, which must not come
    // back as a newline. The control bytes are built with an explicit length of 4, since a plain C
    // string would stop at the NUL after one byte.
    const std::vector<std::string> texts = {"",
                                            "OK",
                                            "AT&f",
                                            "a b  c",
                                            "back\\slash",
                                            "line\nbreak",
                                            std::string("\r\x00\x1b\x7f", 4),
                                            "\\n is not a newline",
                                            "\xc3\x84 UTF-8"};
    // The events share one string, as on the real channel, so a text that let a raw newline
    // through would split its event in two and spoil the count below.
    std::string channel;
    for (const std::string& text : texts) {
        channel += host::bank::encode_event("answer", text);
    }
    const std::vector<Event> events = decode(channel);
    // An assertion and not an expectation: the loop indexes events up to the size of texts and
    // would run past the end of a shorter vector.
    ASSERT_EQ(events.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(events[i], (Event{"answer", texts[i]})) << i;
    }
}

TEST(BankProgress, APartialEventWaitsForTheRestOfItsLine) {
    const std::string whole = host::bank::encode_event("send", "ATS7=60E0M0X7");
    // One whole event followed by the start of another. The text of the second is 13 characters by
    // itself, so a cut after six falls inside it.
    std::string pending = host::bank::encode_event("open") + whole.substr(0, 6);
    // Takes the whole event out and leaves the six characters in pending. Appending the rest to
    // that same string must complete the line, so a reader keeps one pending string per channel
    // from call to call and never clears it between reads.
    std::vector<Event> events = host::bank::take_events(pending);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"open", ""}));
    pending += whole.substr(6);
    events = host::bank::take_events(pending);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"send", "ATS7=60E0M0X7"}));
    EXPECT_TRUE(pending.empty());
}

// Sends a record through the channel the way a run does: encode_record gives several lines, decode
// turns them into events, and LineStatus puts the record together again one event at a time. The
// fields need not agree with one another as a real run's would; they are filled so that a lost one
// shows.
TEST(BankProgress, AResultRecordArrivesWhole) {
    host::ResultRecord sent;
    sent.outcome = host::Outcome::modem_error;
    sent.exit_code = 11;
    sent.runtime_error = 201;
    sent.signal = 15;
    sent.port = 1;
    sent.line = "/dev/ttyUSB0:9600";
    sent.cycles = 4;
    // Two answers, none and one: an answer travels as a field of its own and belongs to the
    // command before it, so a mix-up would move an answer to a neighbour or drop the command that
    // got none.
    sent.commands = {{"AT&f", {"AT&f", "OK"}}, {"ATS7=60E0M0X7", {}}, {"AT&W", {"ERROR"}}};
    sent.last_response = "ERROR";
    // Three decimals, as many as the JSON prints, so rounding on the way would show in the
    // comparison.
    sent.duration_s = 21.036;
    // Holds the characters that other layers use as syntax: the semicolon that joins notices in
    // the summary, the quotes of JSON and the newline that ends an event.
    sent.notices = {"one; with \"quotes\"", "two\nlines"};
    std::string channel;
    for (const std::string& line : host::bank::encode_record(sent)) {
        channel += line;
    }
    LineStatus status;
    for (const Event& e : decode(channel)) {
        status.apply(e);
    }
    ASSERT_TRUE(status.ended);
    // Compares the JSON of both records, which also makes a failure readable. A new field of the
    // record is covered here only once result_json writes it and this test sets it.
    EXPECT_EQ(host::result_json(status.record), host::result_json(sent));
}

TEST(BankProgress, AFieldItCannotReadIsRefused) {
    host::ResultRecord record;
    // In order: a value that is no number, a field without its value, an answer with no command
    // before it to belong to, an unknown field, and a number with something after it.
    for (const std::string text :
         {"cycles four", "exit_code", "answer OK", "colour blue", "duration_s 2.5s"}) {
        EXPECT_FALSE(host::bank::apply_record_field(text, record)) << text;
    }
    // The same record went through each refusal, so these checks show that a refused field left no
    // half-read value or stray command behind.
    EXPECT_EQ(record.cycles, 0);
    EXPECT_TRUE(record.commands.empty());
}

TEST(BankStatus, EventsMoveARowThroughItsPhases) {
    LineStatus status;
    status.name = "/dev/ttyUSB0";
    struct Step {
        Event event;
        std::string phase;
    };
    // The steps build on one another in a single status, so their order matters. A cycle event,
    // not a DTR change, begins a cycle; an answer leaves the phase alone and sets only
    // last_answer; result fields fill the record unseen until done turns them into the ending. The
    // 4.25 s lies halfway between two tenths and is shown as 4.2.
    const std::vector<Step> steps = {
        {{"ready", ""}, "open, waiting for the answer"},
        {{"open", ""}, "port open"},
        {{"dtr", "1"}, "port open"},
        {{"dtr", "0"}, "port open"},  // the driver's own DTR drop begins no cycle
        {{"dtr", "1"}, "port open"},
        {{"cycle", "1"}, "DTR pulse (cycle 1 of 4)"},
        {{"dtr", "0"}, "DTR pulse (cycle 1 of 4)"},
        {{"dtr", "1"}, "DTR pulse (cycle 1 of 4)"},
        {{"send", "AT&f"}, "cycle 1 of 4: AT&f"},
        {{"answer", "OK"}, "cycle 1 of 4: AT&f"},
        {{"cycle", "2"}, "DTR pulse (cycle 2 of 4)"},
        {{"dtr", "0"}, "DTR pulse (cycle 2 of 4)"},
        {{"dtr", "1"}, "DTR pulse (cycle 2 of 4)"},
        {{"send", "ATS7=60E0M0X7"}, "cycle 2 of 4: ATS7=60E0M0X7"},
        {{"result", "outcome success"}, "cycle 2 of 4: ATS7=60E0M0X7"},
        {{"result", "duration_s 4.25"}, "cycle 2 of 4: ATS7=60E0M0X7"},
        {{"done", ""}, "success in 4.2 s"},
    };
    EXPECT_EQ(status.phase_text(), "opening");
    for (const Step& step : steps) {
        status.apply(step.event);
        // No event in the table sets started, so the test does it by hand. The row then reads
        // "starting" until the next event arrives.
        if (step.event.kind == "ready") {
            status.started = true;  // the bank said go
            EXPECT_EQ(status.phase_text(), "starting");
            continue;
        }
        EXPECT_EQ(status.phase_text(), step.phase) << step.event.kind << " " << step.event.text;
    }
    EXPECT_EQ(status.last_answer, "OK");
    // The first argument is the width of the name column, the second that of the whole row. The
    // name's 12 characters are padded to 14 and a gap of two follows, which makes the four spaces
    // expected below.
    const std::string row = status.row(14, 200);
    EXPECT_EQ(row.find("/dev/ttyUSB0    success in 4.2 s"), 0u) << row;
    EXPECT_NE(row.find("last: OK"), std::string::npos) << row;
    // The row is plain ASCII, so its size in bytes is also its width in columns. The full row is
    // longer than 20, so this is a cut and not padding.
    EXPECT_EQ(status.row(14, 20).size(), 20u);
}

TEST(BankFiles, EveryLineGetsASafeFileNameOfItsOwn) {
    // Characters unfit for a file name become underscores one for one, so ":[::" gives four. A
    // leading slash leaves nothing behind, and dots inside a name stay, harmless once no slash is
    // left. A name with nothing but dots and slashes, or an empty one, falls back to "line".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/ttyUSB0", "dev_ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_A1:19200:8N1", "dev_serial_by-id_usb-FTDI_A1_19200_8N1"},
        {"tcp:10.0.0.7:7000", "tcp_10.0.0.7_7000"},
        {"rfc2217:[::1]:2217", "rfc2217____1__2217"},
        {"sim:script=../../etc/passwd", "sim_script_.._.._etc_passwd"},
        {"../..", "line"},
        {"", "line"},
    };
    for (const auto& [line, name] : cases) {
        EXPECT_EQ(host::bank::safe_file_name(line), name) << line;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // Uniqueness is judged on the safe names, not on the lines: "/dev/x" and "dev/x" differ as
    // lines but both become "dev_x", so the second gets a number.
    EXPECT_EQ(host::bank::unique_file_names({"sim", "sim", "/dev/x", "sim", "dev/x"}),
              (std::vector<std::string>{"sim", "sim-2", "dev_x", "sim-3", "dev_x-2"}));
    // A name made for one line may be another line's own: neither is given twice.
    EXPECT_EQ(host::bank::unique_file_names({"sim-2", "sim", "sim", "sim", "sim-3"}),
              (std::vector<std::string>{"sim-2", "sim", "sim-3", "sim-4", "sim-3-2"}));
    // Names are given in the order of the lines without looking ahead. The second "sim" takes
    // "sim-2", so the line really called "sim-2" finds it gone and becomes "sim-2-2", and its
    // repeat "sim-2-3".
    EXPECT_EQ(host::bank::unique_file_names({"sim", "sim", "sim-2", "sim-2"}),
              (std::vector<std::string>{"sim", "sim-2", "sim-2-2", "sim-2-3"}));
    // Names for people to read keep their slashes and colons, and a repeat gets its number in
    // brackets.
    EXPECT_EQ(host::bank::unique_line_names({"sim", "sim", "/dev/x", "sim", "sim:v250"}),
              (std::vector<std::string>{"sim", "sim (2)", "/dev/x", "sim (3)", "sim:v250"}));
}

// A finished line made without any events. The exit code is given apart from the outcome because
// the two are not tied: a line that got no response may end with 10 or with 0.
LineStatus ended(host::Outcome outcome, int exit_code) {
    LineStatus status;
    status.name = host::outcome_name(outcome) + "-line";
    status.record.outcome = outcome;
    status.record.exit_code = exit_code;
    status.ended = true;
    return status;
}

// The notice every pty line gets is said once, under the table; a line's own notice wraps
// under the notices column instead of into the first.
TEST(BankEnding, TheSummaryFoldsRepeatedNoticesAndWrapsTheRestUnderTheirColumn) {
    // Starts with a space because the line's name is put before it below. The notices of two pty
    // lines thus differ only in that name, and the summary must still see them as one, writing
    // "the line" in its place.
    const std::string pty_notice =
        " has no modem-control lines (a pty?): CTS, DSR and DCD read on, and DTR changes were "
        "skipped.";
    std::vector<LineStatus> lines;
    for (const std::string name : {"/dev/pts/3", "/dev/pts/4", "sim"}) {
        LineStatus line = ended(host::Outcome::success, 0);
        line.name = name;
        line.record.cycles = 1;
        line.record.last_response = "OK";
        line.record.duration_s = 2.4;
        if (name != "sim") line.record.notices = {name + pty_notice};
        lines.push_back(line);
    }
    // Gives the second line a notice of its own beside the shared one, so its cell must hold both
    // the wrapped text and the mark [1].
    lines[1].record.notices.push_back(
        "the screen dump could not be written to /dev/full (No space left on device): the final "
        "screen is not in it");
    // At 100 columns the notices start after 54, which leaves 46. "/dev/full (No space left on
    // device): the final" is exactly 46 and still fits on one line, so an error of one in the
    // wrapping shows here.
    EXPECT_EQ(host::bank::summary_table(lines, 100),
              "line        outcome  cycles  last response  duration  notices\n"
              "/dev/pts/3  success  1       OK             2.4 s     [1]\n"
              "/dev/pts/4  success  1       OK             2.4 s     the screen dump could not be "
              "written to\n"
              "                                                      /dev/full (No space left on "
              "device): the final\n"
              "                                                      screen is not in it [1]\n"
              "sim         success  1       OK             2.4 s\n"
              "[1] /dev/pts/3, /dev/pts/4: the line has no modem-control lines (a pty?): CTS, "
              "DSR and DCD read on,\n"
              "    and DTR changes were skipped.\n");
    // A notice that one line alone has stays in its row.
    EXPECT_EQ(host::bank::summary_table({lines[0], lines[2]}, 0),
              "line        outcome  cycles  last response  duration  notices\n"
              "/dev/pts/3  success  1       OK             2.4 s     /dev/pts/3" +
                  pty_notice +
                  "\n"
                  "sim         success  1       OK             2.4 s\n");
}

TEST(BankEnding, TheWorstOutcomeGivesTheExitCode) {
    struct Case {
        std::vector<std::pair<std::string, int>> lines;
        int exit_code;
    };
    // The outcome's rank decides, not the size of the number: line-error with 1 beats line-lost
    // with 12, and signal with 143 beats runtime-error with 201. The code returned is the one the
    // worst line carries.
    const std::vector<Case> cases = {
        {{{"success", 0}, {"success", 0}}, 0},
        {{{"success", 0}, {"not-responding", 10}}, 10},
        {{{"not-responding", 10}, {"modem-error", 11}, {"success", 0}}, 11},
        {{{"modem-error", 11}, {"line-lost", 12}}, 12},
        {{{"line-lost", 12}, {"line-error", 1}}, 1},
        {{{"line-error", 1}, {"break", 255}, {"user-abort", 13}}, 255},
        {{{"user-abort", 13}, {"signal", 143}, {"runtime-error", 201}}, 143},
        {{{"quit", 14}, {"quit", 14}}, 14},
        // Without --exit-status=outcome a failed setup keeps the DOS program's 0.
        {{{"success", 0}, {"not-responding", 0}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<LineStatus> lines;
        for (const auto& [outcome, code] : c.lines) {
            lines.push_back(ended(host::outcome_named(outcome).value(), code));
        }
        EXPECT_EQ(host::bank::bank_exit_code(lines), c.exit_code) << c.lines.back().first;
    }
}

TEST(BankEnding, TheSummaryHasARowForEachLineInColumns) {
    // The line column is as wide as its longest cell, here the 16 characters of
    // "modem-error-line", with a gap of two after it.
    std::vector<LineStatus> lines = {ended(host::Outcome::success, 0),
                                     ended(host::Outcome::modem_error, 11)};
    lines[0].record.cycles = 1;
    lines[0].record.last_response = "OK";
    lines[0].record.duration_s = 2.44;
    lines[1].record.cycles = 4;
    lines[1].record.last_response = "ERROR";
    lines[1].record.duration_s = 21.0;
    lines[1].record.notices = {"first", "second"};
    EXPECT_EQ(host::bank::summary_table(lines),
              "line              outcome      cycles  last response  duration  notices\n"
              "success-line      success      1       OK             2.4 s\n"
              "modem-error-line  modem-error  4       ERROR          21.0 s    first; second\n");
    lines[1].record.commands = {{"AT&W", {"ERROR"}}};
    // Each pair holds a line's transcript and trace paths, and an empty path becomes null. The
    // JSON keeps three decimals where the table rounds to one: 2.44 is 2.440 here and 2.4 s above.
    // The outcomes are counted by name, in the order of the names and not of the lines.
    EXPECT_EQ(host::bank::bank_json(lines, {{"/l/success.log", ""}, {}}, 21.5),
              "{\n"
              "\"lines\": [\n"
              "{\n"
              "  \"name\": \"success-line\",\n"
              "  \"transcript\": \"/l/success.log\",\n"
              "  \"trace\": null,\n"
              "  \"outcome\": \"success\",\n"
              "  \"exit_code\": 0,\n"
              "  \"runtime_error\": null,\n"
              "  \"signal\": null,\n"
              "  \"port\": null,\n"
              "  \"line\": null,\n"
              "  \"cycles\": 1,\n"
              "  \"commands\": [],\n"
              "  \"last_response\": \"OK\",\n"
              "  \"duration_s\": 2.440,\n"
              "  \"key_wait_s\": null,\n"
              "  \"notices\": []\n"
              "},\n"
              "{\n"
              "  \"name\": \"modem-error-line\",\n"
              "  \"transcript\": null,\n"
              "  \"trace\": null,\n"
              "  \"outcome\": \"modem-error\",\n"
              "  \"exit_code\": 11,\n"
              "  \"runtime_error\": null,\n"
              "  \"signal\": null,\n"
              "  \"port\": null,\n"
              "  \"line\": null,\n"
              "  \"cycles\": 4,\n"
              "  \"commands\": [\n"
              "    {\"command\": \"AT&W\", \"answers\": [\"ERROR\"]}\n"
              "  ],\n"
              "  \"last_response\": \"ERROR\",\n"
              "  \"duration_s\": 21.000,\n"
              "  \"key_wait_s\": null,\n"
              "  \"notices\": [\"first\", \"second\"]\n"
              "}\n"
              "],\n"
              "\"summary\": {\n"
              "  \"lines\": 2,\n"
              "  \"succeeded\": 1,\n"
              "  \"outcomes\": {\"modem-error\": 1, \"success\": 1},\n"
              "  \"worst_outcome\": \"modem-error\",\n"
              "  \"exit_code\": 11,\n"
              "  \"wall_s\": 21.500\n"
              "}\n"
              "}\n");
}

}  // namespace

namespace {

// Whether text holds a byte that a terminal acts on: a C0 control or DEL (a newline ends a
// summary row and is allowed there).
bool has_control_byte(const std::string& text) {
    for (const char c : text) {
        // A plain char may be signed, and then a byte from 0x80 up would be negative and pass for
        // a control below 0x20. Such bytes are parts of UTF-8 characters here and must not count.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// Whether text is whole UTF-8: no character cut off at its end.
bool whole_utf8(const std::string& text) {
    // The continuation bytes still due for the current character. The lead byte sets it, and the
    // tests below run from the highest range down because 0xF0 also satisfies the lower bounds.
    std::size_t needed = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (needed > 0) {
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            --needed;
        } else if (byte >= 0xF0) {
            needed = 3;
        } else if (byte >= 0xE0) {
            needed = 2;
        } else if (byte >= 0xC0) {
            needed = 1;
        } else if (byte >= 0x80) {
            // A continuation byte with no lead before it, as when a cut took the front of a
            // character.
            return false;
        }
    }
    // Not zero when the text ends inside a character: a left arrow, E2 86 90, cut after two bytes
    // leaves one due.
    return needed == 0;
}

// What a modem sends is shown as the single run's screen shows it, in the rows, the ending
// lines and the summary: its control bytes as the screen's glyphs, which no terminal acts on,
// and a row cut to the terminal's width never ends inside one of them.
TEST(BankStatus, WhatTheModemSentIsShownAndNeverActedOn) {
    struct Case {
        std::string sent;   // the modem's answer (and the last command sent)
        std::string shown;  // what every view of it shows
    };
    // Escape becomes a left arrow, BEL a bullet, NUL a space and DEL a small house. The literals
    // are split because a hex escape takes in every hex digit that follows, and the C and A of
    // CARRIER are such digits. The length 11 keeps the NUL inside the string.
    const std::vector<Case> cases = {
        {"OK\x1b[2J\x1b]0;owned\x07", "OK\xe2\x86\x90[2J\xe2\x86\x90]0;owned\xe2\x80\xa2"},
        {std::string("NO\x00"
                     "CARRIER\x7f",
                     11),
         "NO CARRIER\xe2\x8c\x82"},
        {"\x9b"
         "31m",
         "\xc2\xa2"
         "31m"},  // the 8-bit CSI is a code page 437 character too
        {"OK", "OK"},
    };
    for (const Case& c : cases) {
        LineStatus line;
        // The name carries an escape sequence too, since it reaches the same three views as the
        // modem's text and must be shown the same way.
        line.name = "tcp:modem\x1b[1m";
        line.ready = line.started = true;
        line.apply({"cycle", "2"});
        line.apply({"send", c.sent});
        line.apply({"answer", c.sent});
        // Set directly because no result events are applied here, and the summary takes its last
        // response from the record.
        line.record.last_response = c.sent;
        line.record.notices = {"a notice with \x1b[5m in it"};
        const std::string row = line.row(16, 200);
        const std::string ending = line.ending_line();
        const std::string summary = host::bank::summary_table({line});
        for (const std::string& text : {row, ending, summary}) {
            EXPECT_FALSE(has_control_byte(text)) << text;
            EXPECT_NE(text.find(c.shown), std::string::npos) << c.shown << " in " << text;
            EXPECT_NE(text.find("tcp:modem\xe2\x86\x90[1m"), std::string::npos) << text;
        }
        EXPECT_NE(row.find("cycle 2 of 4: " + c.shown), std::string::npos) << row;
        EXPECT_NE(summary.find("a notice with \xe2\x86\x90[5m in it"), std::string::npos);
        // Cut at every width, a row is whole UTF-8 of just that many columns.
        for (std::size_t width = 1; width < base::utf8_characters(row); ++width) {
            const std::string cut = line.row(16, width);
            EXPECT_TRUE(whole_utf8(cut)) << width << ": " << cut;
            EXPECT_EQ(base::utf8_characters(cut), width) << cut;
        }
    }
}

}  // namespace
