// What happened on one traced line, in the terms a picture of the run shows: the levels of
// the modem's control lines, the bytes each way grouped into lines, the reset cycles with
// their DTR pulses, commands, answers and waits, the bytes that were lost, and the outcome.
// Everything is read from the trace alone, so a trace written by any run can be drawn; a
// launcher that knows more (the outcome, the line's name, the start time) says it in Facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "host/timeline/trace_reader.h"

namespace timeline {

struct Level {
    Nanos at;
    bool on;
};

// One control line, with its level from the start of the trace (the first entry at 0).
struct ControlLane {
    std::string name;  // "dtr", "cts" ...
    std::vector<Level> levels;
};

enum class Direction : std::uint8_t { tx, rx };

// Bytes one way, from the first byte's time to the last's: a line up to its end (a carriage
// return sent, a line feed received), or what came before a pause.
struct ByteRun {
    Direction direction;
    Nanos first;
    Nanos last;
    std::string bytes;
};

enum class PhaseKind : std::uint8_t { dtr_pulse, command, wait };

// How a wait for the modem's answer ended.
enum class WaitEnd : std::uint8_t {
    ok,          // the last complete line was OK: the run succeeded
    timeout,     // the response timeout passed
    trigger,     // a reset trigger line arrived (RING, NO CARRIER, NO DIAL TONE)
    key,         // the run ended before the timeout without OK: Esc
    line_lost,   // the line died
    unfinished,  // the trace ends during the wait
};

struct Phase {
    PhaseKind kind;
    int cycle;  // from 1
    Nanos from;
    Nanos to;
    std::string text;  // the command sent, or the trigger line that ended a wait
    WaitEnd end = WaitEnd::unfinished;
};

struct Cycle {
    int number;  // from 1
    Nanos from;
    Nanos to;
};

// Received bytes that never reached the program, or sent bytes that went nowhere.
struct LostRun {
    Direction direction;
    Nanos first;
    Nanos last;
    std::string bytes;
    std::string cause;  // "ring full", "line lost"
};

// What a launcher knows that a trace does not tell.
struct Facts {
    std::string line;        // the line's name ("sim"); empty: not known
    std::string start_time;  // the time of day at power-on ("00:00:00.00"); empty: not known
    std::optional<host::Outcome> outcome;
};

struct LineStory {
    std::string source;  // the trace file
    std::string label;   // "com1", or empty
    Facts facts;
    std::string format;  // the last format the PC set ("19200 8N1"), or empty
    std::uint32_t bits_per_second = 0;
    std::optional<Nanos> opened;
    std::optional<Nanos> closed;
    Nanos end = 0;  // the last event's time
    std::vector<ControlLane> lanes;
    std::vector<ByteRun> runs;
    std::vector<Cycle> cycles;
    std::vector<Phase> phases;
    std::vector<LostRun> lost;
    std::vector<std::string> errors;  // the line could not be opened: why
    host::Outcome outcome = host::Outcome::user_abort;
    bool outcome_told = false;  // the outcome came from Facts, not from reading the trace
    std::optional<std::string> last_response;  // the modem's last complete line
};

// The story of the events with this label. facts.outcome, when given, stands.
LineStory tell_line(const Trace& trace, const std::string& label, const Facts& facts = {});

// The label of the port the program opened, else the first label (a far end's own trace).
std::string main_label(const Trace& trace);

}  // namespace timeline
