// How many reset cycles the setup runs before it gives up on the modem. The launcher's bank
// shows a line's progress against the same number.
#pragma once

#include <stdint.h>

constexpr int16_t reset_cycle_limit = 4;
