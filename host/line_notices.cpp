#include "host/line_notices.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace host {

namespace {

std::vector<std::string>& queued() {
    static std::vector<std::string> notices;
    return notices;
}

std::vector<std::string>& said() {
    static std::vector<std::string> notices;
    return notices;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

void add_line_notice(const std::string& text) {
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        // The lists first, so that they outlive the exit handler that reads them.
        queued();
        said();
        std::atexit(say_line_notices);
        at_exit_registered = true;
    }
    if (!contains(queued(), text) && !contains(said(), text)) queued().push_back(text);
}

void say_line_notices() {
    for (const std::string& text : queued()) {
        const std::string line = "trellmod: " + text + "\n";
        // Written straight to the descriptor: at exit, stdio may already be shut.
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        said().push_back(text);
    }
    queued().clear();
}

}  // namespace host
