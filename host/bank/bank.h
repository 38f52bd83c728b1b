// A bank of modems in one run: "trellmod LINE LINE ...". Each line runs the single-line
// program in a process of its own (the software PC and the program keep global state, and a
// process keeps one line's bytes, clock and screen apart from another's), with that line on
// COM1 and the argument 1. The bank opens and locks every line first, shows the banner once
// through one more run (the gate) whose answer goes for every line, then lets them all go on
// at once and follows their progress channels until the last one ends.
#pragma once

#include "host/options.h"

namespace host::bank {

// Runs the bank that options.bank_lines names; returns the exit code.
int run_bank(const Options& options);

}  // namespace host::bank
