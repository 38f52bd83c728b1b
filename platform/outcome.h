// How the run went and ended, in the program's own terms: the reset cycles it begins and the
// modem's lines as it reads them, told as they happen, and its ending, told just before the
// program halts. DOS has no use for any of it; the software PC records it, so the Linux
// launcher reports the run as the program saw it, without reading the screen or the wire
// again.
#pragma once

#include <stdint.h>

namespace platform {

enum class Ending : uint8_t {
    success,         // the modem's last complete line was OK
    not_responding,  // the reset cycles ran out
    user_abort,      // Esc during the wait loop
    quit,            // Q at the banner's prompt
    usage,           // not exactly one argument
    bad_port,        // the argument names neither COM1 nor COM2
    ctrl_break,      // the Ctrl-Break handler ended the program
    runtime_error,   // the run-time error report ended the program
};

void note_ending(Ending ending);

// The real-mode build (TRELLMOD_REAL_MODE) keeps no record of the dialogue: there the calls
// below are empty and inline, so they leave nothing in TRELLMOD.COM.
#if TRELLMOD_REAL_MODE
inline void note_reset_cycle(int16_t /*cycle*/) {}
inline void note_modem_line(const char* /*chars*/, uint8_t /*length*/) {}
#else
// A reset cycle begins: the first is 1.
void note_reset_cycle(int16_t cycle);
// The program took these characters as the modem's last complete line.
void note_modem_line(const char* chars, uint8_t length);
#endif

}  // namespace platform
