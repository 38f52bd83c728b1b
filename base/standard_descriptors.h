// Standard input, output and error as every careful Unix program keeps them: a program started
// with one of them closed would hand that number to the next file it opens (a device, a trace),
// and then write its screen or its messages into that file.
#pragma once

namespace base {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it first in main,
// before anything opens a file.
void open_missing_standard_descriptors();

}  // namespace base
