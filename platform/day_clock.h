// The units of the time of day that DOS keeps (INT 21h AH=2Ch: hours, minutes, seconds and
// hundredths since midnight), and the counts of them that make a day, where every reading
// wraps back to 0.
#pragma once

#include <stdint.h>

namespace day_clock {

constexpr int32_t hours_per_day = 24;
constexpr int32_t minutes_per_hour = 60;
constexpr int32_t seconds_per_minute = 60;
constexpr int32_t hundredths_per_second = 100;
constexpr int32_t ms_per_hundredth = 10;

constexpr int32_t seconds_per_hour = seconds_per_minute * minutes_per_hour;
constexpr int32_t seconds_per_day = seconds_per_hour * hours_per_day;

constexpr int32_t hundredths_per_minute = hundredths_per_second * seconds_per_minute;
constexpr int32_t hundredths_per_hour = hundredths_per_second * seconds_per_hour;
constexpr int32_t hundredths_per_day = hundredths_per_second * seconds_per_day;

constexpr int32_t ms_per_second = ms_per_hundredth * hundredths_per_second;
constexpr int32_t ms_per_minute = ms_per_second * seconds_per_minute;
constexpr int32_t ms_per_hour = ms_per_second * seconds_per_hour;
constexpr int32_t ms_per_day = ms_per_second * seconds_per_day;

// A reading's four fields as hundredths since midnight.
constexpr int32_t hundredths_of(int32_t hours, int32_t minutes, int32_t seconds,
                                int32_t hundredths) {
    return hours * hundredths_per_hour + minutes * hundredths_per_minute +
           seconds * hundredths_per_second + hundredths;
}

}  // namespace day_clock
