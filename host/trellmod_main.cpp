// The Linux program: TRELLMOD on the software PC. It reads the host options and then either
// prints the help, the version or the serial devices, sets up a bank of lines (host/bank/), or runs
// the program once on a machine of its own (host/run/), whose run ends the process.
#include <iostream>
#include <string>
#include <vector>

#include "base/program_name.h"
#include "base/standard_descriptors.h"
#include "host/bank/bank.h"
#include "host/bank/processes.h"
#include "host/options.h"
#include "host/run/run.h"
#include "lines/serial_devices.h"

int main(int argc, char** argv) {
    base::open_missing_standard_descriptors();
    base::set_program_name("trellmod");
    base::Result<host::Options> parsed =
        host::parse_options(std::vector<std::string>(argv, argv + argc));
    if (!parsed.ok()) {
        host::run::refuse(parsed.error());
    }
    const host::Options options = parsed.take();
    if (options.help) {
        std::cout << host::help_text();
        return 0;
    }
    if (options.version) {
        std::cout << host::version_text();
        return 0;
    }
    if (options.list) {
        std::cout << lines::serial_devices_text(lines::list_serial_devices());
        return 0;
    }
    if (options.bank_progress_fd >= 0 || options.bank_go_fd >= 0 || options.bank_gate) {
        host::run::refuse(host::bank::bank_options_refused);
    }
    if (!options.bank_lines.empty()) {
        return host::bank::run_bank(options);
    }
    host::run::Run(options).exec();
}
