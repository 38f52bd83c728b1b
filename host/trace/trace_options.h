// trellmod-trace's command line: one trace (or a bank's trace folder), where its picture
// goes, or --summary for the text.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace trace_program {

struct Options {
    std::string trace;   // a trace file, or a folder of them
    std::string output;  // the picture; empty: beside the trace
    bool summary = false;
    bool help = false;
    bool version = false;
};

// The words after the program's name.
base::Result<Options> parse_options(const std::vector<std::string>& words);

extern const char* const usage_text;

}  // namespace trace_program
