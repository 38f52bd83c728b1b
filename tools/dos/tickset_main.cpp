// TICKSET.COM SECONDS: sets the BIOS time-of-day count to SECONDS (1 to 3600) before midnight
// through the BIOS's own call and leaves the rest to the BIOS: a PC BIOS's timer interrupt
// wraps the count at midnight and sets the midnight flag itself (TICKWRAP.COM does that for
// DOSBox, whose BIOS does not). Exit code 1 for a missing or wrong argument.
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"
#include "tools/dos/clock_lead.h"
#include "tools/dos/dos_file.h"

namespace {

// INT 1Ah AH=01h: set the time-of-day count, CX:DX ticks since midnight.
void bios_set_tick_count(uint32_t ticks) {
    uint16_t ax = make_word(bios::time_set_ticks, 0);
    const auto high = static_cast<uint16_t>(ticks >> 16);
    const auto low = static_cast<uint16_t>(ticks);
    asm volatile("int %[vector]"
                 : "+a"(ax)
                 : "c"(high), "d"(low), [vector] "i"(bios::time_of_day_int)
                 : "cc", "memory");
}

}  // namespace

void program_main() {
    const uint32_t seconds = tool::take_clock_lead();
    bios_set_tick_count(tool::ticks_before_midnight(seconds));
    tool::finish(0);
}
