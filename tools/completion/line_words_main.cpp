// Prints how a --com1/--com2 value can begin, one a line, for the bash completion that the
// build makes (cmake/completion.cmake): the lines come from the line factory's own table.
#include <cstdio>

#include "lines/line_factory.h"

int main() {
    for (const std::string& start : lines::line_value_starts()) {
        std::printf("%s\n", start.c_str());
    }
    return 0;
}
