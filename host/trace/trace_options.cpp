/*
 * Turns the words after the program's name into an Options value, or into a one-sentence failure
 * that main prints above usage_text. One pass over the words fills the fields in whatever order
 * they come, and the checks that weigh one field against another follow it. The disk is not
 * touched here: main finds out whether the trace is a folder.
 */
#include "host/trace/trace_options.h"

namespace trace_program {

// The exit codes named at its end are exit_failed and exit_usage in host/trace_main.cpp, so they
// change together.
const char* const usage_text =
    "Usage: trellmod-trace TRACE [-o FILE.svg]\n"
    "       trellmod-trace --summary TRACE\n"
    "       trellmod-trace FOLDER [-o FILE.svg]\n"
    "\n"
    "Draws a trace that trellmod or trellmod-modem wrote (their trace option) as a\n"
    "timing diagram in one SVG file: the modem's control lines, the bytes each way\n"
    "grouped into lines, the reset cycles with their commands, answers and waits,\n"
    "the bytes that were lost, and the outcome, on one time axis. A FOLDER is a\n"
    "bank's trace folder: one row for each line.\n"
    "\n"
    "  -o FILE, --output=FILE  write the picture to FILE (default: the trace's name\n"
    "                          with .svg in place of its extension; for a FOLDER,\n"
    "                          FOLDER/bank.svg)\n"
    "  --summary               print the dialogue as text instead: the commands, the\n"
    "                          answers, the cycles, the waits and the gaps\n"
    "  -h, --help              print this text and exit\n"
    "  -V, --version           print the version and exit\n"
    "\n"
    "Exit codes: 0 done, 1 the trace cannot be read (the message names the line at\n"
    "fault) or the picture cannot be written, 2 a bad command line.\n";

base::Result<Options> parse_options(const std::vector<std::string>& words) {
    Options options;
    const std::string output_option = "--output=";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-h" || word == "--help") {
            options.help = true;
        } else if (word == "-V" || word == "--version") {
            options.version = true;
        } else if (word == "--summary") {
            options.summary = true;
        } else if (word == "-o" || word == "--output") {
            if (i + 1 == words.size()) {
                return base::fail(word + " needs a file name");
            }
            // Stepping i here keeps the file name from being read again as the trace. The name is
            // taken even if it begins with a dash.
            options.output = words[++i];
        } else if (word.rfind(output_option, 0) == 0) {
            options.output = word.substr(output_option.size());
        } else if (word.size() > 1 && word[0] == '-') {
            // A lone "-" is too short for this test and is taken as a trace name.
            return base::fail("unknown option " + word);
        } else if (options.trace.empty()) {
            options.trace = word;
        } else {
            return base::fail("one trace at a time: " + word + " is one too many");
        }
    }
    // Help and version need no trace, so they leave before the checks below; a bad word anywhere
    // in the pass has already failed, as in "--help --bogus".
    if (options.help || options.version) {
        return options;
    }
    if (options.trace.empty()) {
        return base::fail("no trace given");
    }
    if (options.summary && !options.output.empty()) {
        return base::fail("--summary prints the text; it takes no -o");
    }
    // back() needs a non-empty string, so the emptiness test comes first.
    if (options.output.empty() == false && options.output.back() == '/') {
        return base::fail("-o names a file, not a folder: " + options.output);
    }
    return options;
}

}  // namespace trace_program
