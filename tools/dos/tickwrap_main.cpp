// TICKWRAP.COM SECONDS: sets the BIOS time-of-day count to SECONDS (1 to 3600) before midnight
// and stays resident, wrapping the count at midnight as a PC BIOS does: when it reaches a
// whole day it starts again at 0 and the midnight flag is set. DOSBox's timer interrupt counts
// on past a day, and its shell has no way to set the time, so a run across midnight needs
// this. Exit code 1 for a missing or wrong argument.
#include "platform/command_line.h"
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "setup/program.h"
#include "tools/dos/bios_clock.h"
#include "tools/dos/dos_file.h"

extern "C" {
FarPtr tickwrap_previous_tick;  // the INT 1Ch handler the hook calls on to
void tickwrap_tick_hook();
extern char __program_paragraphs[];  // NOLINT(bugprone-reserved-identifier): set by com.ld
}

// INT 1Ch, called by the timer interrupt after it has counted the tick. The values are those of
// bios_clock.h: the data segment, the count's and the flag's offsets, and a day's ticks.
asm(R"(
    .code16
    .text
    .globl tickwrap_tick_hook
    .equ bios_data_segment, 0x0040
    .equ tick_count, 0x006C
    .equ midnight_flag, 0x0070
    .equ ticks_per_day, 0x1800B0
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

constexpr uint8_t user_tick_vector = 0x1C;
constexpr uint8_t keep_resident = 0x31;  // INT 21h AH=31h: AL exit code, DX paragraphs
constexpr uint32_t longest_lead = 3600;

[[noreturn]] void stay_resident() {
    const uint16_t ax = static_cast<uint16_t>(keep_resident << 8);
    const uint16_t dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__program_paragraphs));
    asm volatile("int $0x21" : : "a"(ax), "d"(dx) : "memory");
    __builtin_unreachable();
}

bool parse_seconds(const String255& word, uint32_t& seconds) {
    seconds = 0;
    for (uint8_t i = 0; i < word.length; ++i) {
        if (word.chars[i] < '0' || word.chars[i] > '9' || seconds > longest_lead) {
            return false;
        }
        seconds = seconds * 10 + static_cast<uint32_t>(word.chars[i] - '0');
    }
    return seconds > 0 && seconds <= longest_lead;
}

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

void trellmod_main() {
    String255 word;
    param_str(1, word);
    uint32_t seconds;
    if (!parse_seconds(word, seconds)) {
        tool::finish(1);
    }
    tickwrap_previous_tick = platform::dos_get_vector(user_tick_vector);
    platform::dos_set_vector(user_tick_vector,
                             dos::near_to_far(reinterpret_cast<const void*>(&tickwrap_tick_hook)));
    set_tick_count(bios_clock::ticks_per_day - bios_clock::ticks_in_seconds(seconds));
    stay_resident();
}
