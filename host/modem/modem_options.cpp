#include "host/modem/modem_options.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/program_name.h"
#include "host/option_table.h"
#include "host/version.h"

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

using host::OptionRow;
using host::OptionValue;

// A value option takes any value but nothing.
base::Status set_value(const OptionValue& v, std::string& slot) {
    if (v.text.empty()) {
        return base::fail(v.option + " needs a value");
    }
    slot = v.text;
    return {};
}

// Every option; the usage above is the help, so the rows carry no help text of their own.
constexpr OptionRow<Options> option_rows[] = {
    {"modem", 0, true, [](const OptionValue& v, Options& o) { return set_value(v, o.modem); }, "",
     ""},
    {"trace", 0, true, [](const OptionValue& v, Options& o) { return set_value(v, o.trace); }, "",
     ""},
    {"listen", 0, true, [](const OptionValue& v, Options& o) { return set_value(v, o.listen); }, "",
     ""},
    {"pty", 0, false, host::set_flag<Options, &Options::pty>, "", ""},
    {"rfc2217", 0, false, host::set_flag<Options, &Options::rfc2217>, "", ""},
    {"help", 'h', false, host::set_flag<Options, &Options::help>, "", ""},
    {"version", 'V', false, host::set_flag<Options, &Options::version>, "", ""},
};
constexpr std::span<const OptionRow<Options>> option_table{option_rows};
// ":": a missing value is told apart.
constexpr std::string_view getopt_flags = ":";

base::Status check_one_line(const Options& options) {
    const int lines = !options.listen.empty() + options.pty + !options.device.empty();
    if (lines != 1) {
        return base::fail("name exactly one line: --listen=HOST:PORT, --pty or a device");
    }
    if (options.rfc2217 && options.listen.empty()) {
        return base::fail("--rfc2217 goes with --listen");
    }
    return {};
}

}  // namespace

std::string usage_text() {
    return usage;
}

std::string version_text() {
    return std::string(base::program_name()) + " " + host::version +
           " (the simulated modem of trellmod)\n";
}

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "%s; see %s --help\n", base::program_message(message).c_str(),
                 base::program_name());
    std::exit(exit_bad_option);
}

[[noreturn]] void fail(const std::string& sentence) {
    std::fprintf(stderr, "%s\n", base::program_message(sentence).c_str());
    std::exit(exit_cannot_serve);
}

// Options may stand before or after the device; "--NAME VALUE" is "--NAME=VALUE". -h and -V
// end the reading: what else the command line holds is not looked at.
base::Result<Options> parse_options(int argc, char** argv) {
    Options options;
    const std::vector<option> long_options = host::getopt_table(option_table);
    const std::string letters = host::getopt_letters(option_table, getopt_flags);
    optind = 0;  // glibc: start afresh, so the parser can run more than once in a process
    opterr = 0;  // the messages are ours
    for (;;) {
        const int id = getopt_long(argc, argv, letters.c_str(), long_options.data(), nullptr);
        if (id == -1) {
            break;
        }
        // The word just read (getopt_long moves the device words after the options).
        const std::string word = argv[optind - 1];
        const std::string typed = word.substr(0, word.find('='));
        const host::OptionRow<Options>* row = host::row_of_id(option_table, id);
        if (id == ':') {
            return base::fail(typed + " needs a value");
        }
        if (row == nullptr) {
            return base::fail("unknown option " + typed);
        }
        const base::Status value_word =
            host::check_value_word(optarg, argv[optind - 1], std::string("--") + row->name);
        if (!value_word.ok()) {
            return value_word.failure();
        }
        const std::string value = optarg != nullptr ? optarg : "";
        const base::Status applied = row->apply(OptionValue{value, typed}, options);
        if (!applied.ok()) {
            return applied.failure();
        }
        if (options.help || options.version) {
            return options;
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!options.device.empty()) {
            return base::fail("one line only: " + options.device + " and " + argv[i]);
        }
        options.device = argv[i];
    }
    const base::Status checked = check_one_line(options);
    if (!checked.ok()) {
        return checked.failure();
    }
    return options;
}

}  // namespace modem
