// The BIOS's time-of-day counter in its data area (segment 0040h), as the timer interrupt
// keeps it: 18.2 ticks a second from midnight, and a flag set when the count passes midnight.
#pragma once

#include <stdint.h>

namespace bios_clock {

constexpr uint16_t data_segment = 0x0040;
constexpr uint16_t tick_count = 0x006C;     // 40:6Ch, dword: timer ticks since midnight
constexpr uint16_t midnight_flag = 0x0070;  // 40:70h, byte: non-zero once midnight has passed
constexpr uint32_t ticks_per_day = 0x1800B0;

// The timer runs at 1193180 Hz / 65536: ticks in a whole number of seconds, rounded down.
constexpr uint32_t ticks_in_seconds(uint32_t seconds) {
    return seconds * 1193180U / 65536U;
}

}  // namespace bios_clock
