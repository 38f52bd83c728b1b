// What stands on one COM port during a run. The parts are stacked from the far end to the
// port, each in front of the one before it, so each sees what passes between the parts on
// either side of it:
//
//   1. far end   the line the option names (the simulated modem, a device, a server), or the
//                port's default; none leaves the port empty and stacks nothing on it
//   2. progress  a bank's run: COM1's events go to the bank. The bank's gate has no far end:
//                its COM1 is the gate, whose opening ends the gate's run
//   3. trace     --trace: every event on the line is written to the trace file
//   4. recorder  the program's dialogue with the modem, which the run's ending reports
//   5. ending    a line that cannot be opened ends the run; the run hears of it first
//
// The trace stands outside the progress part, so a bank's line is traced as any other; the
// recorder stands outside the trace, so what it records is what the trace shows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/line.h"
#include "base/result.h"
#include "host/options.h"
#include "host/run/bank_child.h"
#include "host/run/dialogue_recorder.h"
#include "lines/trace_line.h"

namespace host::run {

// The parts of the run that a port's stack is built with.
struct StackParts {
    ChildChannel* bank = nullptr;                  // a bank's run: its channel to the bank
    std::function<void()> on_gate_answered;        // the bank's gate: its COM1 was opened
    std::shared_ptr<lines::TraceFile> trace;       // --trace's file, or none
    std::function<void(int port)> on_failed_open;  // a port's line could not be opened
};

// One port's stack.
struct PortLine {
    std::unique_ptr<base::LineBackend> line;  // null: nothing is attached to the port
    std::string text;                         // the far end as the user named it, or the default
    bool named = false;                       // an option named the far end
    std::shared_ptr<Dialogue> dialogue;       // what the recorder records; null without a line
    lines::TraceLine* traced = nullptr;       // the trace part, which the machine tells of
                                              // bytes the driver dropped; null: not traced
};

// Builds port's stack as the options ask. Opens nothing yet. A failure's sentence names the
// option and what is wrong with its line.
base::Result<PortLine> stack_line(const Options& options, int port, const StackParts& parts);

}  // namespace host::run
