// Trace files in, picture files out: the steps that trellmod-trace and trellmod --timeline
// share. A picture is written to a temporary file beside its place and renamed over it, so a
// reader never finds half a picture, and a trace that cannot be read leaves no picture.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "host/timeline/line_story.h"

namespace timeline {

// The story of the program's port in the trace file.
base::Result<LineStory> read_story(const std::string& trace_path, const Facts& facts = {});

// The trace files of a bank's trace folder (NAME.trace), sorted by name; each story's
// facts name its line after its file.
base::Result<std::vector<LineStory>> read_bank_stories(const std::string& folder);

base::Status write_picture(const std::string& svg_path, const std::string& svg);

// Where a picture of trace_path goes by default: beside it, its extension replaced by .svg.
std::string default_picture_path(const std::string& trace_path);

}  // namespace timeline
