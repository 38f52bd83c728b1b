/*
 * Keeps one process-wide name that prefixes messages.
 */
#include "base/program_name.h"

namespace base {
namespace {

const char* name = "trellmod";

}  // namespace

void set_program_name(const char* program) {
    // Stores the pointer alone, so its text must stay alive.
    name = program;
}

const char* program_name() {
    return name;
}

std::string program_message(const std::string& sentence) {
    return std::string(name) + ": " + sentence;
}

}  // namespace base
