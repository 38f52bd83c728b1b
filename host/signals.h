// The termination signals (SIGINT, SIGTERM, SIGHUP). The first one only raises a flag: the
// machine notices it at the program's next touch and runs the program's Ctrl-Break path, so
// the serial port is restored and the terminal given back in the usual order. A second one
// while that is under way gives the terminal back, writes the traces' buffered events, removes
// the device lock files and ends the process at once.
#pragma once

#include <csignal>

namespace host {

// Installs the handlers. emergency_restore (the terminal's restore) runs inside the handler on
// a second signal, before the lock files are removed, so it must use only async-signal-safe
// calls.
void install_signal_handlers(void (*emergency_restore)());

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) runs restore, writes the traces' buffered
// events and removes the device lock files, then takes its usual course, so even then the
// user's terminal is not left in raw mode, the trace is whole and no lock file stays behind.
void install_crash_handlers(void (*restore)());

// Whether the terminal changed its size (SIGWINCH) since the last call.
bool take_resize();

// The first termination signal caught, or 0.
int caught_signal();
// Where the handler records it, for a look that costs no call.
const volatile std::sig_atomic_t* caught_signal_flag();

// The exit code after a signal: 128 + the signal's number, as a shell reports it.
int exit_code_for_signal(int signal_number);

}  // namespace host
