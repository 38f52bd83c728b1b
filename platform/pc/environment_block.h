// The environment block that DOS hands a program, built from the host's variables as DOS
// would hold them.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct EnvironmentBlock {
    // NAME=value strings each closed by NUL, the block by a further NUL; at most
    // dos::environment_limit bytes in all.
    std::string bytes;
    // The names of the variables that did not fit, in their order.
    std::vector<std::string> left_out;
};

// Takes the variables (NAME=value strings) in order, each one whole or not at all: one that
// would carry the block past DOS's limit is left out, and the next ones are still tried.
EnvironmentBlock build_environment_block(const std::vector<std::string>& variables);

}  // namespace pc
