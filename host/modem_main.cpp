// trellmod-modem: the simulated modem as a program of its own, serving one line in real time,
// so that the DOS build in an emulator, or any other program, can talk to it.
//
// Once it serves, it prints what it serves as one line on standard output: the address it
// listens on, the pty's path, or the device. --listen serves one TCP connection at a time and
// keeps listening; a connection stands for DTR raised, its end for DTR dropped, unless with
// --rfc2217 the client sets DTR and RTS through Telnet's COM-PORT option. --pty makes a
// pty whose path the far program opens. A device is wired as by a null-modem cable. The
// modem's profiles and scripts are those of --com1=sim:.... SIGTERM, SIGINT and SIGHUP end it
// with exit code 0; a bad command line exits 2, a line that cannot be opened, or a device that
// goes away while it is served, 1.
//
// The command line is read in host/modem/modem_options.*, each way of serving is a file of
// host/modem/, and the termination signals are the launcher's (host/signals.h).
#include <cstdio>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/line.h"
#include "base/program_name.h"
#include "base/standard_descriptors.h"
#include "host/modem/modem_options.h"
#include "host/modem/serve.h"
#include "host/signals.h"
#include "lines/line_notices.h"
#include "lines/sim_lines.h"
#include "lines/trace_line.h"

namespace {

// The simulated modem the options name, traced to trace when they ask for it.
std::unique_ptr<base::LineBackend> make_modem(const modem::Options& options,
                                              std::shared_ptr<lines::TraceFile>& trace) {
    lines::MadeLine made = lines::make_sim_line(options.modem);
    if (!made.ok()) {
        modem::refuse("--modem=" + options.modem + ": " + made.error());
    }
    std::unique_ptr<base::LineBackend> line = made.take();
    if (!options.trace.empty()) {
        base::Result<std::shared_ptr<lines::TraceFile>> file =
            lines::TraceFile::open(options.trace);
        if (!file.ok()) {
            modem::refuse("--trace=" + options.trace + ": " + file.error());
        }
        trace = file.take();
        line = std::make_unique<lines::TraceLine>(std::move(line), trace, "modem");
    }
    return line;
}

base::Status serve(base::LineBackend& line, modem::Outlet& outlet, base::Clock& clock,
                   const modem::Options& options) {
    if (options.pty) {
        return modem::serve_pty(line, outlet, clock);
    }
    if (!options.listen.empty()) {
        return modem::serve_tcp(line, outlet, clock, options.listen, options.rfc2217);
    }
    return modem::serve_device(line, outlet, clock, options.device);
}

}  // namespace

int main(int argc, char** argv) {
    base::open_missing_standard_descriptors();
    base::set_program_name("trellmod-modem");
    const base::Result<modem::Options> parsed = modem::parse_options(argc, argv);
    if (!parsed.ok()) {
        modem::refuse(parsed.error());
    }
    const modem::Options& options = parsed.value();
    if (options.help || options.version) {
        std::fputs((options.help ? modem::usage_text() : modem::version_text()).c_str(), stdout);
        return 0;
    }
    // No screen to keep whole: what the lines and the trace must tell is said at once.
    lines::set_notice_timing(lines::NoticeTiming::at_once);
    std::shared_ptr<lines::TraceFile> trace;
    std::unique_ptr<base::LineBackend> line = make_modem(options, trace);
    // No terminal to give back: a second signal only removes the device lock files.
    host::install_signal_handlers(nullptr);

    base::Clock clock(base::ClockMode::real_time);
    modem::Outlet outlet;
    line->attach(outlet, clock);
    outlet.status = line->initial_status();
    base::Status opened = line->open();
    if (!opened.ok()) {
        if (trace) {
            trace->close();
        }
        modem::fail(opened.error());
    }
    base::Status served = serve(*line, outlet, clock, options);
    line->close();
    if (trace) {
        trace->close();
    }
    if (!served.ok()) {
        modem::fail(served.error());
    }
    return 0;
}
