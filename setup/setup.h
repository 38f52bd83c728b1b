// The setup procedure that the operator sees, and its dialogue with the modem.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"
#include "timeutil/day_time.h"

extern uint8_t prompt_answer;
extern String255 current_line;
extern String255 last_response;
extern int16_t attempt_count;
extern DayTime cycle_start;
extern uint8_t last_key;
extern String255 port_argument;  // the command line's first word, read by run_setup

// Runs the whole setup and ends the process itself; never returns.
[[noreturn]] void run_setup();

// The second half of run_setup, reached when the operator answered the prompt with anything
// but Q: opens the port that port_argument names and runs the wait loop and reset cycles to
// one of the three endings.
[[noreturn]] void run_wait_loop();

// One write-line statement on the output stream, checked as every write of the setup is: a
// failed write ends the program with the run-time error report.
void write_line(StrView text);

void send_modem_command(const String255& command);
void poll_modem_responses();
