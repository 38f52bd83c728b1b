// The files the programs write for their user: a trace, a screen dump, a bank's logs and the
// result file. Where such a file sits in a folder that other users can write to (a sticky
// folder such as /tmp, or one open to all), whatever stands at its path may have been planted
// there: a symbolic link to one of this user's own files, a FIFO that blocks the opening, a
// device. There a link is refused rather than followed, and so is anything but a regular file.
// In the user's own folders a link is followed, as the user may have made it on purpose.
#pragma once

#include <string>

#include "base/result.h"

namespace base {

// The folder that holds path: "." for a bare name.
std::string folder_of(const std::string& path);

// Whether users other than this one can create files in path's folder.
bool folder_is_shared(const std::string& path);

// The mode a new file is created with, less the umask: read and write for all.
constexpr int output_file_mode = 0666;

// What becomes of a regular file that stands at the path.
enum class OutputStart {
    emptied,
    // Left as it is, for a writer that writes from its start at once and then cuts it where
    // its own writing ends (cut_output_file()). Ext4 takes a file emptied and written again for
    // a file replaced, and writes it out to the disk as it is closed (auto_da_alloc); a large
    // file written again and again (a trace) then makes each run wait, as it empties the file,
    // for the last run's write-out.
    written_over,
};

// Opens path for writing, created (with mode, less the umask) or as start says; close-on-exec.
// A failure's sentence says what stands in the way.
Result<int> open_output_file(const std::string& path, int mode = output_file_mode,
                             OutputStart start = OutputStart::emptied);

// Cuts the regular file open at fd where the writing has come to: what a file written over
// held beyond it goes. Path names it in a failure's sentence.
Status cut_output_file(int fd, const std::string& path);

}  // namespace base
