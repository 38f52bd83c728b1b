#include "lines/line_notices.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/pc/program_name.h"

namespace lines {

namespace {

std::vector<std::string>& queued() {
    static std::vector<std::string> notices;
    return notices;
}

}  // namespace

void add_line_notice(const std::string& text) {
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        queued();  // made first, so that it outlives the exit handler that reads it
        std::atexit(say_line_notices);
        at_exit_registered = true;
    }
    std::vector<std::string>& notices = queued();
    if (std::find(notices.begin(), notices.end(), text) == notices.end()) {
        notices.push_back(text);
    }
}

std::vector<std::string> queued_line_notices() {
    return queued();
}

void say_line_notices() {
    for (const std::string& text : queued()) {
        const std::string line = pc::program_message(text) + "\n";
        // Written straight to the descriptor: at exit, stdio may already be shut.
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    queued().clear();
}

}  // namespace lines
