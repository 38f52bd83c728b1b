// TICKWRAP.COM SECONDS: sets the BIOS time-of-day count to SECONDS (1 to 3600) before midnight
// and stays resident, wrapping the count at midnight as a PC BIOS does: when it reaches a
// whole day it starts again at 0 and the midnight flag is set. DOSBox's timer interrupt counts
// on past a day, and its shell has no way to set the time, so a run across midnight needs
// this. Exit code 1 for a missing or wrong argument.
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "tools/dos/bios_clock.h"
#include "tools/dos/clock_lead.h"
#include "tools/dos/dos_file.h"

extern "C" {
FarPtr tickwrap_previous_tick;  // the INT 1Ch handler the hook calls on to
void tickwrap_tick_hook();
}

namespace {

// Top-level assembly takes no operands, so the BIOS data area's facts that the hook needs
// become assembler symbols here, made from bios_clock.h. Nothing calls this function: only
// the assembler reads its body, and the linker drops its code.
// cppcheck-suppress unusedFunction ; the assembler alone reads it
[[gnu::used]] void name_hook_facts() {
    asm(".set bios_data_segment, %c0\n\t"
        ".set tick_count, %c1\n\t"
        ".set midnight_flag, %c2\n\t"
        ".set ticks_per_day, %c3"
        :
        : "i"(bios_clock::data_segment), "i"(bios_clock::tick_count),
          "i"(bios_clock::midnight_flag), "i"(bios_clock::ticks_per_day));
}

}  // namespace

// INT 1Ch, called by the timer interrupt after it has counted the tick.
asm(R"(
    .code16
    .text
    .globl tickwrap_tick_hook
tickwrap_tick_hook:
    pushw %ds
    pushw %ax
    movw $bios_data_segment, %ax
    movw %ax, %ds
    cmpl $ticks_per_day, tick_count
    jb .Lsame_day
    movl $0, tick_count
    movb $1, midnight_flag
.Lsame_day:
    popw %ax
    popw %ds
    ljmp *%cs:tickwrap_previous_tick
    .code16gcc
)");

namespace {

// Writes the count with interrupts off, so the timer never sees half of it.
void set_tick_count(uint32_t ticks) {
    asm volatile("cli" ::: "memory");
    dos::far_write_word(bios_clock::data_segment, bios_clock::tick_count,
                        static_cast<uint16_t>(ticks));
    dos::far_write_word(bios_clock::data_segment, bios_clock::tick_count + 2,
                        static_cast<uint16_t>(ticks >> 16));
    asm volatile("sti" ::: "memory");
}

}  // namespace

void program_main() {
    const uint32_t seconds = tool::take_clock_lead();
    tickwrap_previous_tick = platform::dos_get_vector(bios::user_tick_int);
    platform::dos_set_vector(bios::user_tick_int,
                             dos::near_to_far(reinterpret_cast<const void*>(&tickwrap_tick_hook)));
    set_tick_count(tool::ticks_before_midnight(seconds));
    tool::stay_resident();
}
