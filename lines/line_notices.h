// Things the line backends must tell the user once: a lock directory that could not be
// written, a device without modem-control lines, a device or connection lost mid-run. In
// trellmod they are kept until the end, because during the run the terminal shows the
// program's screen, which a message on standard error would tear; a server with no screen
// (trellmod-modem) says each at once.
#pragma once

#include <string>
#include <vector>

namespace lines {

enum class NoticeTiming {
    // Said when a line is closed: a line used on its own, as the tests use one.
    at_close,
    // Kept until the program that owns the lines says them, after its run.
    at_end,
    // Said as soon as they are queued.
    at_once,
};

void set_notice_timing(NoticeTiming timing);

// Queues a sentence (without the program's name or a newline); a sentence already queued is not
// queued again.
void add_line_notice(const std::string& text);

// The sentences queued so far, in order.
std::vector<std::string> queued_line_notices();

// Writes the queued sentences to standard error, each after the program's name ("trellmod: TEXT"),
// and forgets them. The program that owns the lines calls it on each of its ways out.
void say_line_notices();

// What a line runs when it is closed: says the queued sentences when they are said at close.
void say_line_notices_on_close();

}  // namespace lines
