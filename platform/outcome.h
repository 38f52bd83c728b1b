// How the run ended, in the program's own terms, told to the platform at each ending just
// before the program halts. DOS has no use for it (platform/dos/ does nothing); the software
// PC records it, so the Linux launcher can report the outcome without reading the screen.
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

}  // namespace platform
