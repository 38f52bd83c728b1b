/*
 * Frames one run in two steps, prepare before it and draw after it. prepare claims the picture's
 * place, fixes the start time as text and settles which trace file the run writes, which the
 * caller learns from trace_path. draw reads that trace back into a story, adds the facts and
 * writes the SVG, so the trace must be complete by then. trace_is_temporary_ tells draw whether
 * the file is its own to delete.
 */
#include "host/timeline/run_picture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/run_result.h"
#include "host/timeline/picture_files.h"
#include "host/timeline/timeline_svg.h"

namespace timeline {
namespace {

constexpr std::int32_t hundredths_per_second = 100;
constexpr std::int32_t seconds_per_minute = 60;
constexpr std::int32_t minutes_per_hour = 60;

// HH:MM:SS.hh of the power-on time: --start-time's, or the host's clock now.
std::string start_time_text(std::optional<std::int32_t> start_hundredths) {
    std::int32_t hundredths = 0;
    if (start_hundredths) {
        hundredths = *start_hundredths;
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        hundredths = ((local.tm_hour * minutes_per_hour + local.tm_min) * seconds_per_minute +
                      local.tm_sec) *
                     hundredths_per_second;
    }
    // For 13:05:07 this is 47107: 47107 / 3600 = 13, 47107 / 60 % 60 = 785 % 60 = 5, and 47107 %
    // 60 = 7. The host's clock is read in whole seconds, so its hundredths are 00.
    const std::int32_t seconds = hundredths / hundredths_per_second;
    char text[32];  // room for any int fields, so nothing is cut
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d",
                  seconds / (seconds_per_minute * minutes_per_hour),
                  seconds / seconds_per_minute % minutes_per_hour, seconds % seconds_per_minute,
                  hundredths % hundredths_per_second);
    return text;
}

}  // namespace

base::Result<RunPicture> RunPicture::prepare(const std::string& picture, const std::string& trace,
                                             std::optional<std::int32_t> start_hundredths) {
    // Comes first, so that a refused place returns before a temporary file is made.
    const base::Status writable = host::take_result_path(picture);
    if (!writable.ok()) {
        return writable.failure();
    }
    RunPicture run;
    run.picture_ = picture;
    run.start_time_ = start_time_text(start_hundredths);
    if (!trace.empty()) {
        run.trace_ = trace;
        return run;
    }
    const char* temp_root = std::getenv("TMPDIR");
    run.trace_ = std::string(temp_root != nullptr && *temp_root != '\0' ? temp_root : "/tmp") +
                 "/trellmod-timeline.XXXXXX";
    // mkstemp replaces the X's in place, so trace_path gives the real name. The empty file stays
    // after the close and keeps that name taken.
    const int fd = ::mkstemp(run.trace_.data());
    if (fd < 0) {
        const int cause = errno;
        return base::fail(
            "cannot make a temporary trace in " + run.trace_ + ": " + std::strerror(cause), cause);
    }
    ::close(fd);
    run.trace_is_temporary_ = true;
    return run;
}

base::Status RunPicture::draw(host::Outcome outcome, const std::string& line) const {
    Facts facts;
    facts.outcome = outcome;
    facts.line = line;
    facts.start_time = start_time_;
    base::Result<LineStory> story = read_story(trace_, facts);
    // Removed before the result is checked, so a failed read does not leave the temporary file
    // behind. A temporary trace can therefore be drawn only once.
    if (trace_is_temporary_) {
        ::unlink(trace_.c_str());
    }
    if (!story.ok()) {
        return story.failure();
    }
    if (trace_is_temporary_) {
        story.value().source.clear();  // a file that is gone when the picture is read
    }
    return write_picture(picture_, draw_line(story.value()));
}

}  // namespace timeline
