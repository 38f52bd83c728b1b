// Clock readings counted from midnight, each from one fresh DOS time reading, and the
// millisecond wait.
#include "timeutil/clock.h"

#include "platform/day_clock.h"
#include "platform/dos.h"
#include "timeutil/multitasker.h"

namespace {

using day_clock::ms_per_hour;
using day_clock::ms_per_hundredth;
using day_clock::ms_per_minute;
using day_clock::ms_per_second;
using day_clock::seconds_per_hour;
using day_clock::seconds_per_minute;

// The four fields of one reading, each widened before any arithmetic.
struct Reading {
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t hundredths;
};

Reading read_clock() {
    platform::DosTime time{};
    platform::dos_get_time(time);
    return Reading{static_cast<uint16_t>(time.hours), static_cast<uint16_t>(time.minutes),
                   static_cast<uint16_t>(time.seconds), static_cast<uint16_t>(time.hundredths)};
}

}  // namespace

DayTime time_of_day() {
    const Reading r = read_clock();
    // Whole hundredths are exact, so the order of the sum does not matter here.
    return DayTime::from_hundredths(
        day_clock::hundredths_of(r.hours, r.minutes, r.seconds, r.hundredths));
}

int32_t seconds_of_day() {
    const Reading r = read_clock();
    // The hundredths are dropped: the result is the whole second in progress.
    return r.seconds + r.minutes * seconds_per_minute + r.hours * seconds_per_hour;
}

int32_t ms_of_day() {
    const Reading r = read_clock();
    return r.hundredths * ms_per_hundredth + r.seconds * ms_per_second + r.minutes * ms_per_minute +
           r.hours * ms_per_hour;
}

void delay_ms(int32_t count) {
    const int32_t start = ms_of_day();
    // Wraps like the signed 32-bit addition it is; counts near the limit are not expected.
    const int32_t end =
        static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(count));
    for (;;) {
        give_up_time();
        const int32_t now = ms_of_day();
        // A reading below start means midnight passed (or the clock was set back): stop.
        if (now > end || now < start) {
            return;
        }
    }
}

int32_t ms_elapsed(int32_t start, int32_t now) {
    const int32_t elapsed = now - start;
    return elapsed < 0 ? elapsed + day_clock::ms_per_day : elapsed;
}
