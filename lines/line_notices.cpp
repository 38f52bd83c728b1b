#include "lines/line_notices.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/program_name.h"

namespace lines {

namespace {

std::vector<std::string>& queued() {
    static std::vector<std::string> notices;
    return notices;
}

// What was said at once, so that a sentence is still said only once.
std::vector<std::string>& said_at_once() {
    static std::vector<std::string> notices;
    return notices;
}

NoticeTiming timing = NoticeTiming::at_close;

bool holds(const std::vector<std::string>& notices, const std::string& text) {
    return std::find(notices.begin(), notices.end(), text) != notices.end();
}

}  // namespace

void set_notice_timing(NoticeTiming when) {
    timing = when;
}

void add_line_notice(const std::string& text) {
    if (holds(queued(), text) || holds(said_at_once(), text)) {
        return;
    }
    queued().push_back(text);
    if (timing == NoticeTiming::at_once) {
        said_at_once().push_back(text);
        say_line_notices();
    }
}

std::vector<std::string> queued_line_notices() {
    return queued();
}

void say_line_notices() {
    for (const std::string& text : queued()) {
        const std::string line = base::program_message(text) + "\n";
        // Written straight to the descriptor, unbuffered, so that each stands whole even
        // between a program's other writes to standard error.
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    queued().clear();
}

void say_line_notices_on_close() {
    if (timing == NoticeTiming::at_close) {
        say_line_notices();
    }
}

}  // namespace lines
