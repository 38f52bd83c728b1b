// How fast a big trace becomes a picture: a run whose modem floods 100,000 bytes at 115200
// bps (2,000 lines of 50 bytes while the program waits through its four reset cycles),
// traced by trellmod, then read, told and drawn as trellmod-trace does it. The baseline,
// measured in the same run, is reading the trace alone; the figure is the whole drawing
// (read, tell, draw, write the SVG) as a multiple of it, with its time in milliseconds.
//
//   build/bench/timeline_draw_bench [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/quiet_run.h"
#include "host/timeline/line_story.h"
#include "host/timeline/picture_files.h"
#include "host/timeline/timeline_svg.h"
#include "host/timeline/trace_reader.h"

namespace {

const std::string program = std::string(TRELLMOD_BINARY_DIR) + "/trellmod";
constexpr int flood_lines = 2000;  // of 48 characters and CR LF: 100,000 bytes

bool run_trellmod(const std::vector<std::string>& args) {
    return bench::run_quietly(program, args) >= 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The milliseconds of each of rounds calls, sorted.
std::vector<double> time_rounds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

void report(const char* what, const std::vector<double>& times) {
    std::printf("%-34s min %8.1f ms  median %8.1f ms  max %8.1f ms\n", what, times.front(),
                times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folder[] = "/tmp/trellmod-timeline-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    const std::string script = dir + "/flood.script";
    const std::string trace_path = dir + "/flood.trace";
    const std::string picture = dir + "/flood.svg";
    std::ofstream(script)
        << "at 0.5 send \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL\\r\\n\" *" << flood_lines
        << "\n";
    if (!run_trellmod({"--clock=virtual", "--start-time=00:00:00", "--yes", "--line-format=115200",
                       "--com1=sim:script=" + script, "--trace=" + trace_path, "1"})) {
        std::fprintf(stderr, "the traced run failed\n");
        return 1;
    }
    const std::string text = read_file(trace_path);
    base::Result<timeline::Trace> trace = timeline::parse_trace(text, trace_path);
    if (!trace.ok()) {
        std::fprintf(stderr, "%s\n", trace.error().c_str());
        return 1;
    }
    std::size_t received = 0;
    for (const timeline::TraceEvent& event : trace.value().events) {
        received += event.kind == timeline::EventKind::rx ? 1 : 0;
    }
    std::printf("trace: %zu bytes of text, %zu events, %zu bytes received; %d rounds\n",
                text.size(), trace.value().events.size(), received, rounds);

    const std::vector<double> parse = time_rounds(rounds, [&] {
        base::Result<timeline::Trace> again = timeline::parse_trace(read_file(trace_path), "t");
        (void)again;
    });
    std::size_t svg_size = 0;
    const std::vector<double> draw = time_rounds(rounds, [&] {
        base::Result<timeline::LineStory> story = timeline::read_story(trace_path);
        const std::string svg = timeline::draw_line(story.value());
        svg_size = svg.size();
        (void)timeline::write_picture(picture, svg);
    });
    report("read the trace (baseline)", parse);
    report("read, tell, draw and write", draw);
    std::printf("picture: %zu bytes of SVG\n", svg_size);
    std::printf("drawing a 100,000-byte flood: %.0f ms (median), %.1fx reading the trace alone\n",
                draw[draw.size() / 2], draw[draw.size() / 2] / parse[parse.size() / 2]);
    std::remove(script.c_str());
    std::remove(trace_path.c_str());
    std::remove(picture.c_str());
    rmdir(folder);
    return 0;
}
