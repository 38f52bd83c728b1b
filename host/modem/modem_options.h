// trellmod-modem's command line:
//
//   trellmod-modem [--modem=sim[:PROFILE]] [--trace=FILE] --listen=HOST:PORT [--rfc2217]
//   trellmod-modem [--modem=...] [--trace=FILE] --pty
//   trellmod-modem [--modem=...] [--trace=FILE] DEVICE[:SPEED[:FORMAT]]
//   trellmod-modem -h|--help | -V|--version
#pragma once

#include <string>

#include "base/result.h"

namespace modem {

struct Options {
    std::string modem = "sim";
    std::string trace;
    std::string listen;
    bool pty = false;
    std::string device;
    bool rfc2217 = false;
    bool help = false;     // -h, --help: print the usage
    bool version = false;  // -V, --version: print the version
};

// Reads argv[1..] with getopt_long. A failure's sentence (without the program's name) says
// what is wrong with the command line.
base::Result<Options> parse_options(int argc, char** argv);

// What --help and --version print.
std::string usage_text();
std::string version_text();

// A bad command line: the message and a pointer to --help on stderr, exit code 2.
[[noreturn]] void refuse(const std::string& message);

// A line that cannot be served: the sentence on stderr, exit code 1.
[[noreturn]] void fail(const std::string& sentence);

}  // namespace modem
