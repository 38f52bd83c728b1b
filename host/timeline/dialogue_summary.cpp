/*
 * Writes one line's story as plain text, a line for each item in order of time. items_of() merges
 * the story's separate lists into one sorted list; summarize() puts a heading before it, adds a
 * remark where neighbouring items lie far apart, and closes with the outcome.
 */
#include "host/timeline/dialogue_summary.h"

#include <algorithm>

#include "host/timeline/byte_text.h"
#include "host/timeline/time_axis.h"
#include "host/timeline/timeline_svg.h"

namespace timeline {
namespace {

// A quiet stretch at least this long is said as a gap.
constexpr Nanos gap_worth_saying = 1 * base::nanos_per_second;
// Times are padded on the left to this width so that the texts line up; a longer time is not cut
// but pushes its text to the right.
constexpr int time_column = 12;

struct Item {
    Nanos at;
    int order;  // among items at the same time: cycles before their phases, runs after
    std::string text;
};

std::string padded_time(Nanos at) {
    std::string text = exact_seconds(at);
    if (text.size() < static_cast<std::size_t>(time_column)) {
        text.insert(0, static_cast<std::size_t>(time_column) - text.size(), ' ');
    }
    return text;
}

std::vector<Item> items_of(const LineStory& story) {
    std::vector<Item> items;
    if (story.opened) {
        items.push_back({*story.opened, 0, "open the port"});
    }
    for (const std::string& error : story.errors) {
        // The story keeps no time for an error, so it is placed at 0, ahead of what came later.
        items.push_back({0, 0, "the line could not be opened: " + error});
    }
    for (const Cycle& cycle : story.cycles) {
        items.push_back({cycle.from, 1, "cycle " + std::to_string(cycle.number)});
    }
    // A command phase gets no item here, since its bytes already appear as a sent run below.
    for (const Phase& phase : story.phases) {
        if (phase.kind == PhaseKind::dtr_pulse) {
            items.push_back(
                {phase.from, 2, "DTR off for " + seconds_text(phase.to - phase.from, 3)});
        } else if (phase.kind == PhaseKind::wait) {
            items.push_back({phase.from, 2,
                             "wait " + seconds_text(phase.to - phase.from, 3) + ", ended by " +
                                 wait_end_words(phase)});
        }
    }
    for (const ByteRun& run : story.runs) {
        items.push_back(
            {run.first, 3,
             std::string(run.direction == Direction::tx ? "> " : "< ") + run_label(run.bytes)});
    }
    for (const LostRun& run : story.lost) {
        items.push_back(
            {run.first, 3,
             "lost " + count_text(run.bytes.size()) +
                 (run.direction == Direction::tx ? " bytes sent: " : " bytes received: ") +
                 run.cause});
    }
    if (story.closed) {
        items.push_back({*story.closed, 4, "close the port"});
    }
    // A cycle and its DTR pulse begin at the same moment, and order 1 before 2 puts the cycle's
    // heading first. The sort is stable, so items equal in both time and order stay in the
    // sequence they were added, as two errors do.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    return items;
}

}  // namespace

std::string summarize(const LineStory& story) {
    // The heading grows by the parts that are known: label, line in brackets, format, and then the
    // source, which is always given.
    std::string out = story.label.empty() ? "the line" : story.label;
    if (!story.facts.line.empty()) {
        out += " (" + story.facts.line + ")";
    }
    if (!story.format.empty()) {
        out += ", " + story.format;
    }
    out += ", from " + story.source + "\n";
    // Starting from 0 means that a quiet second or more before the first item is reported too.
    Nanos last = 0;
    for (const Item& item : items_of(story)) {
        if (item.at - last >= gap_worth_saying) {
            out += std::string(time_column, ' ') + "  (" + seconds_text(item.at - last, 3) +
                   " with nothing on the line)\n";
        }
        last = std::max(last, item.at);
        out += padded_time(item.at) + "  " + item.text + "\n";
    }
    const std::size_t cycles = story.cycles.size();
    out += "outcome: " + outcome_words(story) + " after " + std::to_string(cycles) +
           (cycles == 1 ? " reset cycle" : " reset cycles") + ", " + seconds_text(story.end, 3);
    if (story.last_response) {
        out += "; the modem's last line: " + *story.last_response;
    }
    out += "\n";
    return out;
}

}  // namespace timeline
