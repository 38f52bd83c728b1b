// The program's start-up order, shared by the DOS and the Linux builds: the text layer, then
// each subsystem's start-up, then the setup procedure, which ends the process itself.
#include "console/bios_device.h"
#include "door/door.h"
#include "platform/program_entry.h"
#include "serial/com.h"
#include "setup/setup.h"
#include "text/program_end.h"
#include "text/text_stream.h"

void program_main() {
    text_startup();
    install_break_handler();
    console_init();
    door_init();
    com_init();
    run_setup();
}
