// A line's story as text: the commands and the answers with their times, the cycles, the
// waits and how they ended, the gaps with nothing on the line, and the outcome.
#pragma once

#include <string>

#include "host/timeline/line_story.h"

namespace timeline {

std::string summarize(const LineStory& story);

}  // namespace timeline
