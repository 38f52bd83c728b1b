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

// Opens path for writing, created (with mode, less the umask) or emptied; close-on-exec. A
// failure's sentence says what stands in the way.
Result<int> open_output_file(const std::string& path, int mode = 0666);

}  // namespace base
