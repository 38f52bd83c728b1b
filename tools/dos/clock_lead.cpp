/*
 * Turns the tool's first command-line word into a checked number of seconds, ending the tool when
 * the word is unusable, and converts such a lead into a BIOS tick count.
 */
#include "tools/dos/clock_lead.h"

#include "text/command_line.h"
#include "tools/dos/bios_clock.h"
#include "tools/dos/dos_file.h"

namespace tool {

bool parse_clock_lead(const String255& word, uint32_t& seconds) {
    seconds = 0;
    for (uint8_t i = 0; i < word.length; ++i) {
        // Testing the total before each multiplication keeps it at 36009 or less, so a long run of
        // digits cannot wrap round to an accepted value.
        if (word.chars[i] < '0' || word.chars[i] > '9' || seconds > longest_clock_lead) {
            return false;
        }
        seconds = seconds * 10 + static_cast<uint32_t>(word.chars[i] - '0');
    }
    return seconds > 0 && seconds <= longest_clock_lead;
}

uint32_t take_clock_lead() {
    String255 word;
    param_str(1, word);
    uint32_t seconds;
    if (!parse_clock_lead(word, seconds)) {
        finish(1);
    }
    return seconds;
}

uint32_t ticks_before_midnight(uint32_t seconds) {
    return bios_clock::ticks_per_day - bios_clock::ticks_in_seconds(seconds);
}

}  // namespace tool
