#include "platform/pc/environment_block.h"

#include <cstddef>

#include "platform/service_numbers.h"

namespace pc {
namespace {

// A variable's name: its string up to the first "=" (all of it when there is none).
std::string variable_name(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

}  // namespace

EnvironmentBlock build_environment_block(const std::vector<std::string>& variables) {
    EnvironmentBlock block;
    // The NUL of the empty string that ends the block is always counted in.
    std::size_t used = 1;
    for (const std::string& variable : variables) {
        const std::size_t needed = variable.size() + 1;
        if (used + needed > dos::environment_limit) {
            block.left_out.push_back(variable_name(variable));
            continue;
        }
        block.bytes += variable;
        block.bytes += '\0';
        used += needed;
    }
    block.bytes += '\0';
    return block;
}

}  // namespace pc
