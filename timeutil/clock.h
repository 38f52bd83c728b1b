// Clock readings counted from midnight, read afresh from the DOS clock each time, and a
// millisecond wait that gives idle time away.
#pragma once

#include <stdint.h>

#include "timeutil/day_time.h"

DayTime time_of_day();
int32_t seconds_of_day();
int32_t ms_of_day();
void delay_ms(int32_t count);

// Milliseconds from start to now, counting a pass through midnight as one day on
// (day_clock::ms_per_day).
int32_t ms_elapsed(int32_t start, int32_t now);
