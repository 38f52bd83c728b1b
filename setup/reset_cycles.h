// How many reset cycles the setup runs before it gives up on the modem, the timing of its wait
// loop and the modem's lines it acts on. The launcher's bank shows a line's progress against
// the same number, and its timeline reads the cycles, waits and triggers of a trace by them.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"
#include "timeutil/day_time.h"

constexpr int16_t reset_cycle_limit = 4;

// A wait that has lasted longer than the response timeout since its reset cycle ended starts
// another cycle; a reset cycle holds DTR off, lets it settle, and pauses after each command.
constexpr DayTime response_timeout = DayTime::from_hundredths(300);
constexpr int32_t dtr_low_ms = 200;
constexpr int32_t dtr_settle_ms = 200;
constexpr int32_t command_pause_ms = 500;

// OK ends the run with success; a reset trigger (the wait loop's own timeout line among them)
// starts another reset cycle.
constexpr StrView timeout_line = "<timeout>";
constexpr StrView ok_line = "OK";
constexpr StrView reset_triggers[] = {timeout_line, "RING", "NO CARRIER", "NO DIAL TONE"};
