// Whether the user asked the program to stop (a termination signal caught). The launcher
// installs the test when it installs its signal handlers; a line that waits in a blocking
// call (a connect) asks it when the call is interrupted, and gives up the wait instead of
// starting it again, so a Ctrl-C there ends the run at once.
#pragma once

namespace base {

using StopTest = bool (*)();

// Installs the test; until then nothing asks to stop.
void set_stop_test(StopTest test);

bool stop_requested();

}  // namespace base
