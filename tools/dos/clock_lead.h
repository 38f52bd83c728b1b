// The "SECONDS before midnight" argument of the tools that set the BIOS clock for a run across
// midnight (TICKWRAP, TICKSET).
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"

namespace tool {

// The longest lead a tool takes: an hour before midnight.
constexpr uint32_t longest_clock_lead = 3600;

// Reads a whole number of seconds, 1 to longest_clock_lead; false for anything else.
bool parse_clock_lead(const String255& word, uint32_t& seconds);

// The lead the tool's first command-line word gives; a missing or wrong one ends the tool
// with exit code 1.
uint32_t take_clock_lead();

// The BIOS tick count that stands the given number of seconds before midnight.
uint32_t ticks_before_midnight(uint32_t seconds);

}  // namespace tool
