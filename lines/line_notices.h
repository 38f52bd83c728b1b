// Things the line backends must tell the user once, after the run: a lock directory that could
// not be written, a device without modem-control lines, a device or connection lost mid-run.
// They are kept until the end because during the run the terminal shows the program's screen,
// which a message on standard error would tear.
#pragma once

#include <string>
#include <vector>

namespace lines {

// Queues a sentence (without the program's name or a newline); a sentence already queued is not
// queued again.
void add_line_notice(const std::string& text);

// The sentences queued so far, in order.
std::vector<std::string> queued_line_notices();

// Writes the queued sentences to standard error, each after the program's name ("trellmod: TEXT"),
// and forgets them. Also run at exit, so nothing queued is lost on an early way out.
void say_line_notices();

}  // namespace lines
