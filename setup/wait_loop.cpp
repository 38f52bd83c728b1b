// The second half of the setup: opens the port and waits for the modem's answer.
#include "setup/setup.h"
#include "text/program_end.h"

String255 current_line;
String255 last_response;
int16_t attempt_count;
DayTime cycle_start;
uint8_t last_key;
String255 port_argument;

void run_wait_loop() { halt(0); }
