// Draws a run as a timing diagram in one self-contained SVG document: no script, no font or
// file outside it, a viewBox so that it scales. One line's page has a lane for each control
// line, a TX and an RX lane of byte runs labelled with their text, the reset cycles and their
// phases above them, the lost bytes below, and a time axis with the idle stretches cut. A
// bank's page has a row for each line on one time axis.
//
// Every drawn thing carries its class and its facts in data- attributes, so that a reader
// (the tests, a script) can find a lane, a run or a phase without reading coordinates.
#pragma once

#include <string>
#include <vector>

#include "host/timeline/line_story.h"

namespace timeline {

std::string draw_line(const LineStory& story);

// subtitle, under the title, says where the lines come from (empty: nothing).
std::string draw_bank(const std::vector<LineStory>& stories, const std::string& subtitle);

// The outcome as the picture and the summary say it ("success", "not responding").
std::string outcome_words(const LineStory& story);

// How a wait ended, in a few words ("timeout", "RING", "OK").
std::string wait_end_words(const Phase& wait);

// Exact seconds, six decimals ("0.659625 s").
std::string exact_seconds(Nanos at);

}  // namespace timeline
