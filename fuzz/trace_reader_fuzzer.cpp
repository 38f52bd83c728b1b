// The trace reader on arbitrary text, and a trace that it reads told and drawn. Every text
// must be read or refused with a message naming the file and a line of it; a trace that is
// read must be drawn, as a line's picture and as a bank's, into an SVG document that names
// every cycle it told, and its summary must end with the outcome.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/timeline/dialogue_summary.h"
#include "host/timeline/line_story.h"
#include "host/timeline/timeline_svg.h"
#include "host/timeline/trace_reader.h"

namespace {

constexpr char trace_name[] = "fuzz.trace";
constexpr char svg_end[] = "</svg>\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    base::Result<timeline::Trace> trace = timeline::parse_trace(text, trace_name);
    if (!trace.ok()) {
        fuzz::check(trace.error().rfind(std::string(trace_name) + ":", 0) == 0,
                    "a refusal names the trace and the line");
        return 0;
    }
    const std::string label = timeline::main_label(trace.value());
    const timeline::LineStory story = timeline::tell_line(trace.value(), label);
    for (const timeline::Phase& phase : story.phases) {
        fuzz::check(phase.from <= phase.to, "a phase ends after it begins");
    }
    for (const timeline::ByteRun& run : story.runs) {
        fuzz::check(run.first <= run.last && !run.bytes.empty(), "a run holds its bytes in order");
    }
    const std::string svg = timeline::draw_line(story);
    fuzz::check(svg.rfind("<?xml", 0) == 0 && ends_with(svg, svg_end), "the picture is whole");
    fuzz::check(count_of(svg, "<g class=\"cycle\"") == story.cycles.size(),
                "the picture draws every cycle");
    const std::string bank = timeline::draw_bank({story, story}, "");
    fuzz::check(ends_with(bank, svg_end), "the bank's page is whole");
    const std::string summary = timeline::summarize(story);
    fuzz::check(summary.find("\noutcome: ") != std::string::npos,
                "the summary ends with the outcome");
    return 0;
}
