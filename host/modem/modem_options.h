// trellmod-modem's command line:
//
//   trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --listen=HOST:PORT [--rfc2217]
//   trellmod-modem [--modem=...] [--trace=FILE] --pty
//   trellmod-modem [--modem=...] [--trace=FILE] DEVICE[:SPEED[:FORMAT]]
//   trellmod-modem -h|--help | -V|--version
#pragma once

#include <string>

namespace modem {

struct Options {
    std::string modem = "sim";
    std::string trace;
    std::string listen;
    bool pty = false;
    std::string device;
    bool rfc2217 = false;
};

// Reads argv[1..] with getopt_long; -h/--help prints the usage and -V/--version the version,
// each then exits 0; a bad command line is refused.
Options parse_options(int argc, char** argv);

// A bad command line: the message and a pointer to --help on stderr, exit code 2.
[[noreturn]] void refuse(const std::string& message);

// A line that cannot be served: the sentence on stderr, exit code 1.
[[noreturn]] void fail(const std::string& sentence);

}  // namespace modem
