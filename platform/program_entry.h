// The program's entry: what the start-up code runs once the machine is ready (crt0 on DOS,
// the launcher on the software PC). Each program built on the platform defines it, and it
// ends the process itself.
#pragma once

[[noreturn]] void program_main();
