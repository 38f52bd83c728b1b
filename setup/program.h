// The program's start-up order: the text layer, then each subsystem's start-up, then the
// setup procedure, which ends the process itself.
#pragma once

[[noreturn]] void trellmod_main();
