// trellmod-trace: draws a trace written earlier as a picture of the run, or prints its
// dialogue as text. The command line is read in host/trace/trace_options.*; the reading and
// drawing are host/timeline/'s, which trellmod --timeline uses too.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/program_name.h"
#include "base/standard_descriptors.h"
#include "host/timeline/dialogue_summary.h"
#include "host/timeline/picture_files.h"
#include "host/timeline/timeline_svg.h"
#include "host/trace/trace_options.h"
#include "host/version.h"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
constexpr const char* bank_picture = "/bank.svg";

// Prints to stderr, which leaves stdout to the summary, and hands code back so that a caller can
// report and return in one statement.
int say_failure(const std::string& sentence, int code) {
    std::fprintf(stderr, "%s\n", base::program_message(sentence).c_str());
    return code;
}

// stat follows links, so a link to a folder counts as one. A path that cannot be examined gives
// false and goes to draw_one, where read_story meets it.
bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int draw_bank(const trace_program::Options& options) {
    base::Result<std::vector<timeline::LineStory>> stories =
        timeline::read_bank_stories(options.trace);
    if (!stories.ok()) {
        return say_failure(stories.error(), exit_failed);
    }
    // The summary returns before an output path is made, so it writes no picture.
    if (options.summary) {
        for (const timeline::LineStory& story : stories.value()) {
            std::fputs(timeline::summarize(story).c_str(), stdout);
        }
        return 0;
    }
    // With no -o, the folder "runs" gives "runs/bank.svg".
    const std::string output =
        options.output.empty() ? options.trace + bank_picture : options.output;
    base::Status written = timeline::write_picture(
        output, timeline::draw_bank(stories.value(), "from " + options.trace));
    return written.ok() ? 0 : say_failure(written.error(), exit_failed);
}

// The same steps as draw_bank for a single file; only the default path differs, being derived from
// the trace's own name.
int draw_one(const trace_program::Options& options) {
    base::Result<timeline::LineStory> story = timeline::read_story(options.trace);
    if (!story.ok()) {
        return say_failure(story.error(), exit_failed);
    }
    if (options.summary) {
        std::fputs(timeline::summarize(story.value()).c_str(), stdout);
        return 0;
    }
    const std::string output =
        options.output.empty() ? timeline::default_picture_path(options.trace) : options.output;
    base::Status written = timeline::write_picture(output, timeline::draw_line(story.value()));
    return written.ok() ? 0 : say_failure(written.error(), exit_failed);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is opened or printed: a file opened while descriptor 1 or 2 is closed
    // could take that number, and printed text would then land in it.
    base::open_missing_standard_descriptors();
    base::set_program_name("trellmod-trace");
    // Skips argv[0]. With no further words the vector is empty and parse_options answers "no trace
    // given".
    const std::vector<std::string> words(argv + 1, argv + argc);
    base::Result<trace_program::Options> parsed = trace_program::parse_options(words);
    if (!parsed.ok()) {
        std::fprintf(stderr, "%s\n%s", base::program_message(parsed.error()).c_str(),
                     trace_program::usage_text);
        return exit_usage;
    }
    const trace_program::Options& options = parsed.value();
    // Help and version must return before the trace is used, since parse_options lets it be empty
    // for them. With both given, help wins.
    if (options.help) {
        std::fputs(trace_program::usage_text, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trellmod-trace %s\n", host::version);
        return 0;
    }
    return is_folder(options.trace) ? draw_bank(options) : draw_one(options);
}
