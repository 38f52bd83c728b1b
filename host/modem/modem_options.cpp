#include "host/modem/modem_options.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/program_name.h"

namespace modem {
namespace {

constexpr int exit_bad_option = 2;
constexpr int exit_cannot_serve = 1;

const char usage[] =
    "usage: trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --listen=HOST:PORT [--rfc2217]\n"
    "       trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --pty\n"
    "       trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] DEVICE[:SPEED[:FORMAT]]\n"
    "PROFILE: v250, reject, silent, ring or script=FILE, as for trellmod --com1=sim:...\n";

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

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        auto value_of = [&](const std::string& name, std::string& value) {
            if (word.compare(0, name.size() + 1, name + "=") != 0) {
                return false;
            }
            value = word.substr(name.size() + 1);
            if (value.empty()) {
                refuse(name + " needs a value");
            }
            return true;
        };
        if (word == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (word == "--pty") {
            options.pty = true;
        } else if (word == "--rfc2217") {
            options.rfc2217 = true;
        } else if (value_of("--modem", options.modem) || value_of("--trace", options.trace) ||
                   value_of("--listen", options.listen)) {
        } else if (word.compare(0, 2, "--") == 0) {
            refuse("unknown option " + word);
        } else if (options.device.empty()) {
            options.device = word;
        } else {
            refuse("one line only: " + options.device + " and " + word);
        }
    }
    const int lines = !options.listen.empty() + options.pty + !options.device.empty();
    if (lines != 1) {
        refuse("name exactly one line: --listen=HOST:PORT, --pty or a device");
    }
    if (options.rfc2217 && options.listen.empty()) {
        refuse("--rfc2217 goes with --listen");
    }
    return options;
}

}  // namespace modem
