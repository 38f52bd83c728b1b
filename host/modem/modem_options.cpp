#include "host/modem/modem_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "host/version.h"
#include "platform/pc/program_name.h"

namespace modem {
namespace {

constexpr int exit_bad_option = 2;
constexpr int exit_cannot_serve = 1;

const char usage[] =
    "usage: trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --listen=HOST:PORT [--rfc2217]\n"
    "       trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --pty\n"
    "       trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] DEVICE[:SPEED[:FORMAT]]\n"
    "       trellmod-modem -h|--help | -V|--version\n"
    "PROFILE: v250, reject, silent, ring or script=FILE, as for trellmod --com1=sim:...\n"
    "Each --NAME=VALUE may also be given as --NAME VALUE.\n";

enum OptionId : int {
    help_id = 'h',
    version_id = 'V',
    modem_id = 256,
    trace_id,
    listen_id,
    pty_id,
    rfc2217_id,
};

constexpr option long_options[] = {
    {"modem", required_argument, nullptr, modem_id},
    {"trace", required_argument, nullptr, trace_id},
    {"listen", required_argument, nullptr, listen_id},
    {"pty", no_argument, nullptr, pty_id},
    {"rfc2217", no_argument, nullptr, rfc2217_id},
    {"help", no_argument, nullptr, help_id},
    {"version", no_argument, nullptr, version_id},
    {nullptr, 0, nullptr, 0},
};

void print_version() {
    std::printf("%s %s (the simulated modem of trellmod)\n", pc::program_name(), host::version);
}

// The option that names a value, as the user typed it.
std::string& value_slot(Options& options, int id) {
    switch (id) {
        case modem_id:
            return options.modem;
        case trace_id:
            return options.trace;
        default:
            return options.listen;
    }
}

void check_one_line(const Options& options) {
    const int lines = !options.listen.empty() + options.pty + !options.device.empty();
    if (lines != 1) {
        refuse("name exactly one line: --listen=HOST:PORT, --pty or a device");
    }
    if (options.rfc2217 && options.listen.empty()) {
        refuse("--rfc2217 goes with --listen");
    }
}

}  // namespace

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "%s; see %s --help\n", pc::program_message(message).c_str(),
                 pc::program_name());
    std::exit(exit_bad_option);
}

[[noreturn]] void fail(const std::string& sentence) {
    std::fprintf(stderr, "%s\n", pc::program_message(sentence).c_str());
    std::exit(exit_cannot_serve);
}

// Options may stand before or after the device; "--NAME VALUE" is "--NAME=VALUE".
Options parse_options(int argc, char** argv) {
    Options options;
    opterr = 0;  // the messages are ours
    for (;;) {
        const int id = getopt_long(argc, argv, ":hV", long_options, nullptr);
        if (id == -1) {
            break;
        }
        // The word just read (getopt_long moves the device words after the options).
        const std::string word = argv[optind - 1];
        const std::string typed = word.substr(0, word.find('='));
        const std::string value = optarg != nullptr ? optarg : "";
        switch (id) {
            case help_id:
                std::fputs(usage, stdout);
                std::exit(0);
            case version_id:
                print_version();
                std::exit(0);
            case ':':
                refuse(typed + " needs a value");
            case modem_id:
            case trace_id:
            case listen_id:
                if (value.empty()) {
                    refuse(typed + " needs a value");
                }
                value_slot(options, id) = value;
                break;
            case pty_id:
                options.pty = true;
                break;
            case rfc2217_id:
                options.rfc2217 = true;
                break;
            default:
                refuse("unknown option " + typed);
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!options.device.empty()) {
            refuse("one line only: " + options.device + " and " + argv[i]);
        }
        options.device = argv[i];
    }
    check_one_line(options);
    return options;
}

}  // namespace modem
