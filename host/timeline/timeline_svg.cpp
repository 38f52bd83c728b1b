/*
 * Turns line stories into SVG timing diagrams: one line with a lane for each signal, or a bank of
 * lines as rows on a shared axis. Both entry points gather the moments that matter, fit a TimeAxis
 * to them and work out the page height from the row constants before creating the writer, which
 * takes its size at construction. Drawing then appends elements through that writer, taking x from
 * the axis and y from its caller. SVG paints in document order, so a later call covers an earlier
 * one. The steps by which the entry points move y down must add up to the height computed
 * beforehand.
 */
#include "host/timeline/timeline_svg.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "host/timeline/byte_text.h"
#include "host/timeline/svg_writer.h"
#include "host/timeline/time_axis.h"

namespace timeline {
namespace {

// Colours from the Okabe-Ito palette, which colour-blind readers tell apart and which keep
// their order of lightness in grey print; every mark also carries a word or a shape.
constexpr const char* ink = "#000000";
constexpr const char* grey = "#6B6B6B";
constexpr const char* band_fill = "#F4F4F4";
constexpr const char* cut_fill = "#E2E2E2";
constexpr const char* tx_stroke = "#0072B2";  // blue
constexpr const char* tx_fill = "#CFE4F2";
constexpr const char* rx_stroke = "#009E73";  // bluish green
constexpr const char* rx_fill = "#CCEDE3";
constexpr const char* pulse_fill = "#E69F00";    // orange
constexpr const char* command_fill = "#56B4E9";  // sky blue
constexpr const char* wait_fill = "#F0E442";     // yellow
constexpr const char* alarm = "#D55E00";         // vermillion: timeouts, losses, failures
constexpr const char* good = "#009E73";
constexpr const char* high_fill = "#DDDDDD";

// Names with blanks or digits are quoted, or a renderer drops the whole list.
constexpr const char* font =
    "'DejaVu Sans Mono', Menlo, Consolas, 'Segoe UI Symbol', 'Noto Sans Symbols 2', monospace";
constexpr double font_size = 11;
// Text is not measured here: how much of a label fits is estimated from this width, so it has to
// change together with font_size.
constexpr double char_width = 6.7;  // of font_size in the usual monospace faces
constexpr double title_size = 15;

// Lane names and row headings start at x = 8, inside this margin and left of time zero.
constexpr double margin_left = 96;
// Room for the outcome, which is written 8 pixels right of the axis end, and for the last label of
// the lost lane, which may run past the axis.
constexpr double margin_right = 150;
constexpr double margin_top = 12;
// Holds the title, with its baseline 15 below the top margin, and the subtitle 18 below that, at
// 33.
constexpr double title_height = 46;
constexpr double cycle_row = 20;
constexpr double phase_row = 22;
constexpr double level_lane = 28;
constexpr double run_row = 18;
constexpr double lane_padding = 5;
constexpr double axis_height = 40;
constexpr double gap = 6;
// Boxes are widened to this, so that a span whose two ends fall on the same x can still be seen
// and hovered over.
constexpr double min_box = 2;
constexpr std::size_t tooltip_bytes = 64;

std::string at_text(Nanos at) {
    return exact_seconds(at);
}

// A data- attribute's time: seconds, six decimals, no unit.
std::string at_value(Nanos at) {
    std::string text = exact_seconds(at);
    // Cuts off the closing " s", so "0.659625 s" becomes "0.659625"; this relies on exact_seconds
    // ending in exactly those two characters.
    return text.substr(0, text.size() - 2);
}

// Seconds with three decimals for spans ("0.648 s").
std::string span_text(Nanos span) {
    return seconds_text(span, 3);
}

std::string upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

const char* direction_name(Direction direction) {
    return direction == Direction::tx ? "tx" : "rx";
}

// How many whole characters fit in a width, rounded down: 50 pixels give 50 / 6.7 = 7. Callers
// subtract their padding first, so the width may be negative; that gives 0, since converting a
// negative double to an unsigned type is undefined.
std::size_t characters_in(double width) {
    return width <= 0 ? 0 : static_cast<std::size_t>(width / char_width);
}

// Draws the parts of a page. The writer and the axis are borrowed and must outlive the object.
// Each method closes the groups it opens, so calls can follow one another in any order as far as
// nesting goes; their order decides what is painted on top.
class Drawing {
  public:
    Drawing(SvgWriter& svg, const TimeAxis& axis) : svg_(svg), axis_(axis) {}

    // In SVG y is the baseline of the text, not its top, which is why callers add most of a row's
    // height. The extra attributes must not repeat x or y, as XML forbids the same attribute twice
    // in one element.
    void text(double x, double y, const std::string& words, const Attributes& more = {}) {
        Attributes attributes{{"x", number(x)}, {"y", number(y)}};
        attributes.insert(attributes.end(), more.begin(), more.end());
        svg_.text_element("text", attributes, words);
    }

    // The extra attributes are for things like class or opacity; position, size, fill and stroke
    // are already written and must not be given again.
    void rect(double x, double y, double w, double h, const char* fill, const char* stroke,
              const Attributes& more = {}) {
        Attributes attributes{{"x", number(x)},      {"y", number(y)}, {"width", number(w)},
                              {"height", number(h)}, {"fill", fill},   {"stroke", stroke}};
        attributes.insert(attributes.end(), more.begin(), more.end());
        svg_.leaf("rect", attributes);
    }

    // Paints the background of a lane over the full page width, so it has to come before the
    // lane's own marks, which it would otherwise cover.
    void lane_band(const std::string& lane, double y, double height, const std::string& name) {
        rect(0, y, axis_.right() + margin_right, height, band_fill, "none",
             {{"class", "lane-band"}, {"data-lane", lane}});
        // A third of the font size below the middle puts the baseline where the letters look
        // vertically centred.
        text(8, y + height / 2 + font_size / 3, name,
             {{"class", "lane-name"}, {"font-weight", "bold"}});
    }

    // A control line as a logic trace: up when on, down when off.
    void level_trace(const ControlLane& lane, double y, Nanos end) {
        // y grows downwards in SVG, so the high level has the smaller value: with a lane of 28 and
        // a padding of 5, high is y + 5 and low is y + 23.
        const double high = y + lane_padding;
        const double low = y + level_lane - lane_padding;
        svg_.open("g", {{"class", "lane"}, {"data-lane", lane.name}});
        lane_band(lane.name, y, level_lane, upper(lane.name));
        std::string points;
        // With no levels at all the line counts as off, and the polyline below is left with a
        // single point.
        bool on = false;
        for (std::size_t i = 0; i < lane.levels.size(); ++i) {
            const Level& level = lane.levels[i];
            const double x = axis_.x(level.at);
            // Before a change the old level is carried to the new x, which makes the edge
            // vertical. On at x = 100 and off at x = 200 gives 100,high then 200,high then
            // 200,low; without the middle point the trace would slope.
            if (i > 0) {
                points += number(x) + "," + number(on ? high : low) + " ";
            }
            on = level.on;
            points += number(x) + "," + number(on ? high : low) + " ";
            // A level holds until the next change, and the last one until the end of the run. A
            // stretch of no length gets no shading.
            const Nanos until = i + 1 < lane.levels.size() ? lane.levels[i + 1].at : end;
            if (on && until > level.at) {
                rect(x, high, axis_.x(until) - x, low - high, high_fill, "none",
                     {{"class", "high"}, {"data-from", at_value(level.at)}});
            }
        }
        // Carries the last level on to the end of the run, as no further change would draw it.
        points += number(axis_.x(end)) + "," + number(on ? high : low);
        svg_.leaf("polyline", {{"class", "level"},
                               {"points", points},
                               {"fill", "none"},
                               {"stroke", ink},
                               {"stroke-width", "1.5"}});
        // Starts at 1 because the first entry is the level the lane begins with, not a change.
        for (std::size_t i = 1; i < lane.levels.size(); ++i) {
            // An invisible mark for each change, with its exact time as the tooltip.
            svg_.open("g", {{"class", "change"},
                            {"data-at", at_value(lane.levels[i].at)},
                            {"data-level", lane.levels[i].on ? "1" : "0"}});
            svg_.title(upper(lane.name) + (lane.levels[i].on ? " on" : " off") + " at " +
                       at_text(lane.levels[i].at));
            // Four pixels wide and centred on the edge, to give the pointer something to hit. An
            // unfilled shape ignores the pointer by default, so without pointer-events the tooltip
            // would not appear.
            rect(axis_.x(lane.levels[i].at) - 2, high, 4, low - high, "none", "none",
                 {{"pointer-events", "all"}});
            svg_.close();
        }
        svg_.close();
    }

    // The runs one way, labels on rows taking turns, each cut before the next on its row.
    void run_lane(const std::vector<const ByteRun*>& runs, Direction direction, double y,
                  int rows) {
        // Must agree with run_lane_height, by which the callers reserve the space and move on to
        // the next lane.
        const double height = rows * run_row + 2 * lane_padding;
        svg_.open("g", {{"class", "lane"}, {"data-lane", direction_name(direction)}});
        lane_band(direction_name(direction), y, height, upper(direction_name(direction)));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const ByteRun& run = *runs[i];
            // Runs are dealt to the rows in turn, so rows must be at least 1. With two rows, runs
            // 0, 2 and 4 share the upper one, and the label of run 0 may reach as far as the start
            // of run 2, passing above run 1.
            const int row = static_cast<int>(i % static_cast<std::size_t>(rows));
            const std::size_t next = i + static_cast<std::size_t>(rows);
            // The last run on a row has no successor there, and its label may go on to the end of
            // the axis.
            const double limit = next < runs.size() ? axis_.x(runs[next]->first) : axis_.right();
            draw_run(run, y + lane_padding + row * run_row, limit);
        }
        svg_.close();
    }

    // The box shows how long the run took, while the label may reach beyond it up to limit. What
    // is cut from the visible label remains whole in data-label.
    void draw_run(const ByteRun& run, double y, double limit) {
        const double x = axis_.x(run.first);
        const double w = std::max(axis_.x(run.last) - x, min_box);
        const bool tx = run.direction == Direction::tx;
        const std::string label = run_label(run.bytes);
        svg_.open("g", {{"class", std::string("run ") + direction_name(run.direction)},
                        {"data-first", at_value(run.first)},
                        {"data-last", at_value(run.last)},
                        {"data-count", std::to_string(run.bytes.size())},
                        {"data-label", label}});
        svg_.title(std::string(tx ? "sent" : "received") + " " + at_text(run.first) + " to " +
                   at_text(run.last) + ", " + count_text(run.bytes.size()) +
                   (run.bytes.size() == 1 ? " byte: " : " bytes: ") +
                   hex_bytes(run.bytes, tooltip_bytes));
        // The attribute rx is the corner radius of an SVG rectangle and has nothing to do with the
        // receive direction.
        rect(x, y + 1, w, run_row - 2, tx ? tx_fill : rx_fill, tx ? tx_stroke : rx_stroke,
             {{"rx", "2"}});
        // The 4 pixels cover the indent of 3 and one to spare before the next run. If nothing
        // fits, the text element is left out and the box and tooltip stand alone.
        const std::string shown = fit_characters(label, characters_in(limit - x - 4));
        if (!shown.empty()) {
            text(x + 3, y + run_row - 5, shown, {{"class", "label"}});
        }
        svg_.close();
    }

    // Draws the reset cycles as outlined boxes. The name has to fit inside its own box, unlike the
    // label of a run: "cycle 1" is 7 characters, about 47 pixels, and so needs a box about 53 wide
    // to be shown whole.
    void cycles(const std::vector<Cycle>& cycles, double y) {
        for (const Cycle& cycle : cycles) {
            const double x = axis_.x(cycle.from);
            const double w = std::max(axis_.x(cycle.to) - x, min_box);
            svg_.open("g", {{"class", "cycle"},
                            {"data-number", std::to_string(cycle.number)},
                            {"data-from", at_value(cycle.from)},
                            {"data-to", at_value(cycle.to)}});
            svg_.title("reset cycle " + std::to_string(cycle.number) + ": " + at_text(cycle.from) +
                       " to " + at_text(cycle.to));
            rect(x, y, w, cycle_row - 3, "none", ink);
            text(x + 4, y + cycle_row - 7,
                 fit_characters("cycle " + std::to_string(cycle.number), characters_in(w - 6)),
                 {{"font-weight", "bold"}});
            svg_.close();
        }
    }

    // Draws the phases as coloured boxes. The switch picks label, tooltip and colour for a phase,
    // and the drawing after it is shared by all kinds, so a new kind needs a case there or it
    // appears without a label in the command colour.
    void phases(const std::vector<Phase>& phases, double y) {
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const Phase& phase = phases[i];
            const double x = axis_.x(phase.from);
            const double w = std::max(axis_.x(phase.to) - x, min_box);
            std::string kind;
            std::string label;
            std::string tooltip;
            const char* fill = command_fill;
            switch (phase.kind) {
                case PhaseKind::dtr_pulse:
                    kind = "dtr-pulse";
                    label = "DTR pulse";
                    fill = pulse_fill;
                    // The tooltip gives the pulse by its length; its exact start and end are added
                    // for every kind further down.
                    tooltip = "DTR off " + span_text(phase.to - phase.from);
                    break;
                case PhaseKind::command:
                    kind = "command";
                    label = phase.text;
                    tooltip = "command " + phase.text;
                    break;
                case PhaseKind::wait:
                    kind = "wait";
                    label = "wait \u2192 " + wait_end_words(phase);
                    fill = wait_fill;
                    tooltip = "wait for the answer, " + span_text(phase.to - phase.from) +
                              ", ended by " + wait_end_words(phase);
                    break;
            }
            // The class holds two words, such as "phase wait", so a reader can select all phases
            // or one kind. For a wait data-text holds how it ended, for the others the phase's own
            // text.
            svg_.open("g", {{"class", "phase " + kind},
                            {"data-cycle", std::to_string(phase.cycle)},
                            {"data-from", at_value(phase.from)},
                            {"data-to", at_value(phase.to)},
                            {"data-text",
                             phase.kind == PhaseKind::wait ? wait_end_words(phase) : phase.text}});
            svg_.title("cycle " + std::to_string(phase.cycle) + ": " + tooltip + "; " +
                       at_text(phase.from) + " to " + at_text(phase.to));
            rect(x, y, w, phase_row - 4, fill, "none", {{"fill-opacity", "0.55"}});
            text(x + 3, y + phase_row - 8, fit_characters(label, characters_in(w - 4)),
                 {{"class", "label"}});
            // The mark is painted after the box and at its drawn right edge, which lies beyond the
            // true end when the box was widened to min_box.
            if (phase.kind == PhaseKind::wait) {
                end_mark(phase, x + w, y);
            }
            svg_.close();
        }
    }

    // Where a wait ended: a bar in the colour of its ending.
    void end_mark(const Phase& wait, double x, double y) {
        // Only an OK ending counts as good; a wait ended by a trigger or a key gets the alarm
        // colour just like a timeout. The bar sticks out 2 pixels above and below the phase's box
        // of 18, which makes it 22 high.
        const bool fine = wait.end == WaitEnd::ok;
        rect(x - 2, y - 2, 3, phase_row, fine ? good : alarm, "none", {{"class", "wait-end"}});
    }

    // Draws the lost bytes, with the count, direction and cause beside each box. It is called for
    // a line that lost something, after its height was added to the page.
    void lost_lane(const std::vector<LostRun>& lost, double y) {
        svg_.open("g", {{"class", "lane"}, {"data-lane", "lost"}});
        lane_band("lost", y, level_lane, "LOST");
        for (std::size_t i = 0; i < lost.size(); ++i) {
            const LostRun& run = lost[i];
            const double x = axis_.x(run.first);
            const double w = std::max(axis_.x(run.last) - x, min_box);
            // The last label may use the right margin too, as nothing else is written there in
            // this lane.
            const double limit =
                i + 1 < lost.size() ? axis_.x(lost[i + 1].first) : axis_.right() + margin_right;
            const std::string label = "\u2715 " + count_text(run.bytes.size()) + " " +
                                      direction_name(run.direction) + " lost: " + run.cause;
            svg_.open("g", {{"class", "lost"},
                            {"data-first", at_value(run.first)},
                            {"data-last", at_value(run.last)},
                            {"data-count", std::to_string(run.bytes.size())},
                            {"data-cause", run.cause}});
            svg_.title(count_text(run.bytes.size()) + " bytes lost (" + run.cause + ") " +
                       at_text(run.first) + " to " + at_text(run.last) + ": " +
                       hex_bytes(run.bytes, tooltip_bytes));
            rect(x, y + lane_padding, w, level_lane - 2 * lane_padding, alarm, alarm,
                 {{"fill-opacity", "0.35"}});
            // A label gets at least 160 pixels less the padding, which is 156 / 6.7 = 23
            // characters, even if the next loss begins sooner. Labels of close losses may
            // therefore overlap, but the start of the text stays visible.
            text(x + 3, y + level_lane - 9,
                 fit_characters(label, characters_in(std::max(limit - x, 160.0) - 4)),
                 {{"class", "label"}, {"fill", alarm}});
            svg_.close();
        }
        svg_.close();
    }

    // The cut stretches as grey bands through everything, with their length written on them.
    void cuts(double top, double bottom) {
        // The axis gives a break no useful scale inside, so the band covers it whole, at the fixed
        // width that TimeAxis reserved for it.
        for (const Cut& cut : axis_.cuts()) {
            svg_.open("g", {{"class", "cut"},
                            {"data-from", at_value(cut.from)},
                            {"data-to", at_value(cut.to)}});
            svg_.title(span_text(cut.to - cut.from) + " with nothing on the line, cut: " +
                       at_text(cut.from) + " to " + at_text(cut.to));
            // Not quite opaque, so that a level or box running through the break still shows
            // faintly.
            rect(cut.x, top, TimeAxis::cut_width, bottom - top, cut_fill, "none",
                 {{"fill-opacity", "0.75"}});
            std::string zigzag;
            // Seven points, 6 pixels apart, take turns between the bottom edge and 6 pixels below
            // it. That makes three teeth hanging from the axis line, to show that time is not
            // continuous there.
            const double step = TimeAxis::cut_width / 6;
            for (int i = 0; i <= 6; ++i) {
                zigzag +=
                    number(cut.x + i * step) + "," + number(bottom + (i % 2 == 0 ? 0 : 6)) + " ";
            }
            svg_.leaf(
                "polyline",
                {{"points", zigzag}, {"fill", "none"}, {"stroke", ink}, {"stroke-width", "1"}});
            // Written 18 below the axis line, while tick labels sit at 30, so a break next to a
            // tick does not write over its label.
            text(cut.x + 2, bottom + 18, "\u2702" + seconds_text(cut.to - cut.from, 1),
                 {{"font-size", "9"}, {"fill", grey}});
            svg_.close();
        }
    }

    void axis(double y) {
        svg_.open("g", {{"class", "axis"}});
        svg_.leaf("line", {{"x1", number(axis_.left())},
                           {"y1", number(y)},
                           {"x2", number(axis_.right())},
                           {"y2", number(y)},
                           {"stroke", ink}});
        for (const Tick& tick : axis_.ticks()) {
            svg_.leaf("line", {{"x1", number(tick.x)},
                               {"y1", number(y)},
                               {"x2", number(tick.x)},
                               {"y2", number(y + 5)},
                               {"stroke", ink}});
            // Moves the label left by half of six characters, about 20 pixels, so that a short one
            // such as "1.5 s" is roughly centred under its tick.
            text(tick.x - 3 * char_width, y + 30, tick.label,
                 {{"class", "tick"}, {"data-at", at_value(tick.at)}});
        }
        svg_.close();
    }

    void outcome(const LineStory& story, double x, double y) {
        const bool fine = story.outcome == host::Outcome::success;
        text(x, y, outcome_words(story),
             {{"class", "outcome"},
              {"data-outcome", host::outcome_name(story.outcome)},
              {"font-weight", "bold"},
              {"fill", fine ? good : alarm}});
    }

  private:
    SvgWriter& svg_;
    const TimeAxis& axis_;
};

// Collects the times around which the axis must keep its scale. They are appended kind by kind and
// thus not in time order. In a bank the moments of all lines go into one list, so a stretch is
// idle only if no line has a moment in it.
void add_moments(const LineStory& story, std::vector<Nanos>& moments) {
    for (const ControlLane& lane : story.lanes) {
        for (const Level& level : lane.levels) {
            moments.push_back(level.at);
        }
    }
    for (const ByteRun& run : story.runs) {
        moments.push_back(run.first);
        moments.push_back(run.last);
    }
    for (const LostRun& run : story.lost) {
        moments.push_back(run.first);
        moments.push_back(run.last);
    }
    for (const Phase& phase : story.phases) {
        // The ends of a wait are left out: a wait is mostly idle time, and its ends alone should
        // not count as something happening on the line.
        if (phase.kind != PhaseKind::wait) {
            moments.push_back(phase.from);
            moments.push_back(phase.to);
        }
    }
    if (story.opened) {
        moments.push_back(*story.opened);
    }
}

// The result points into story.runs, so the story must outlive it and stay unchanged. The order of
// the runs is kept, which run_lane needs to find where the next run on a row begins.
std::vector<const ByteRun*> runs_of(const LineStory& story, Direction direction) {
    std::vector<const ByteRun*> runs;
    for (const ByteRun& run : story.runs) {
        if (run.direction == direction) {
            runs.push_back(&run);
        }
    }
    return runs;
}

std::size_t bytes_of(const LineStory& story, Direction direction) {
    std::size_t count = 0;
    for (const ByteRun& run : story.runs) {
        count += run.direction == direction ? run.bytes.size() : 0;
    }
    return count;
}

std::size_t lost_bytes(const LineStory& story) {
    std::size_t count = 0;
    for (const LostRun& run : story.lost) {
        count += run.bytes.size();
    }
    return count;
}

// Names the line by its label, or "the line" without one, and adds the name from the facts if
// there is one, parted by a middle dot.
std::string line_name(const LineStory& story) {
    std::string name = story.label.empty() ? "the line" : story.label;
    if (!story.facts.line.empty()) {
        name += " \u00B7 " + story.facts.line;
    }
    return name;
}

// Joins the parts with middle dots and leaves out a format or start time that is empty, so no dot
// stands beside nothing. The outcome and the length are always there.
std::string title_text(const LineStory& story) {
    std::string title = line_name(story);
    if (!story.format.empty()) {
        title += " \u00B7 " + story.format;
    }
    if (!story.facts.start_time.empty()) {
        title += " \u00B7 started " + story.facts.start_time;
    }
    title += " \u00B7 " + outcome_words(story) + " \u00B7 " + span_text(story.end);
    return title;
}

// Sums up the run in one sentence. Losses, errors and the source are added only if there are some,
// and each error gets its own clause.
std::string subtitle_text(const LineStory& story) {
    const std::size_t cycles = story.cycles.size();
    std::string text = std::to_string(cycles) +
                       (cycles == 1 ? " reset cycle, " : " reset cycles, ") +
                       count_text(bytes_of(story, Direction::tx)) + " bytes sent, " +
                       count_text(bytes_of(story, Direction::rx)) + " received";
    const std::size_t lost = lost_bytes(story);
    if (lost > 0) {
        text += ", " + count_text(lost) + " lost";
    }
    for (const std::string& error : story.errors) {
        text += "; the line could not be opened: " + error;
    }
    if (!story.source.empty()) {
        text += " \u2014 from " + story.source;
    }
    return text;
}

// The height of a run lane with its padding: 1 * 18 + 10 = 28 for one row, 2 * 18 + 10 = 46 for
// two.
double run_lane_height(int rows) {
    return rows * run_row + 2 * lane_padding;
}

}  // namespace

// Works in integers, so no rounding creeps in; what is below a microsecond is dropped, and
// 659625999 ns gives "0.659625 s". The time must not be negative, as the remainder would bring a
// minus sign of its own after the point.
std::string exact_seconds(Nanos at) {
    char text[40];
    std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64 " s",
                  static_cast<std::int64_t>(at / base::nanos_per_second),
                  static_cast<std::int64_t>((at % base::nanos_per_second) / base::nanos_per_us));
    return text;
}

std::string outcome_words(const LineStory& story) {
    std::string words = host::outcome_name(story.outcome);
    std::replace(words.begin(), words.end(), '-', ' ');
    // A signal outcome that the trace does not tell of itself is put as the trace ending early, in
    // place of the outcome's name.
    if (story.outcome == host::Outcome::signal && !story.outcome_told) {
        return "the trace ends before the run did";
    }
    return words;
}

// For a trigger the words are the wait's own text, such as "RING"; the other endings have fixed
// words. The labels, tooltips and data-text of the phases all take them from here.
std::string wait_end_words(const Phase& wait) {
    switch (wait.end) {
        case WaitEnd::ok:
            return "OK";
        case WaitEnd::timeout:
            return "timeout";
        case WaitEnd::trigger:
            return wait.text;
        case WaitEnd::key:
            return "Esc";
        case WaitEnd::line_lost:
            return "line lost";
        case WaitEnd::unfinished:
            return "trace ends";
    }
    return {};
}

// Lays out the page of one line from top to bottom: title, cycles, phases, control lanes, TX, RX,
// lost bytes if there are some, and the axis.
std::string draw_line(const LineStory& story) {
    std::vector<Nanos> moments;
    add_moments(story, moments);
    const TimeAxis axis = TimeAxis::fit(moments, story.end, margin_left);
    const bool has_lost = !story.lost.empty();
    constexpr int run_rows = 2;
    // These sums must match the steps of y further down. lanes_top is 12 + 46 + 20 + 22 + 6 = 106;
    // two control lanes and nothing lost add 2 * 34 + 2 * 52 = 172, and with 40 for the axis the
    // page is 318 high.
    const double lanes_top = margin_top + title_height + cycle_row + phase_row + gap;
    const double lanes_height = static_cast<double>(story.lanes.size()) * (level_lane + gap) +
                                2 * (run_lane_height(run_rows) + gap) +
                                (has_lost ? level_lane + gap : 0);
    const double height = lanes_top + lanes_height + axis_height;
    const double width = axis.right() + margin_right;

    SvgWriter svg(width, height);
    // The white ground comes first, because anything painted before it would be hidden.
    svg.leaf("rect", {{"width", number(width)}, {"height", number(height)}, {"fill", "#FFFFFF"}});
    // Font, size and colour are set on the group and inherited by the text inside it, so single
    // texts name only what differs.
    svg.open("g", {{"font-family", font}, {"font-size", number(font_size)}, {"fill", ink}});
    Drawing drawing(svg, axis);
    drawing.text(margin_left, margin_top + title_size, title_text(story),
                 {{"class", "title"}, {"font-size", number(title_size)}, {"font-weight", "bold"}});
    drawing.text(margin_left, margin_top + title_size + 18, subtitle_text(story),
                 {{"class", "subtitle"}, {"fill", grey}});

    const double cycles_y = margin_top + title_height;
    drawing.text(8, cycles_y + cycle_row - 7, "CYCLES", {{"font-weight", "bold"}});
    drawing.cycles(story.cycles, cycles_y);
    drawing.outcome(story, axis.right() + 8, cycles_y + cycle_row - 6);
    drawing.text(8, cycles_y + cycle_row + phase_row - 8, "PHASES", {{"font-weight", "bold"}});
    drawing.phases(story.phases, cycles_y + cycle_row);

    double y = lanes_top;
    for (const ControlLane& lane : story.lanes) {
        drawing.level_trace(lane, y, story.end);
        y += level_lane + gap;
    }
    for (Direction direction : {Direction::tx, Direction::rx}) {
        drawing.run_lane(runs_of(story, direction), direction, y, run_rows);
        y += run_lane_height(run_rows) + gap;
    }
    // Tests the same flag as the height did; if the two differed, the axis would leave the page or
    // a gap would open above it.
    if (has_lost) {
        drawing.lost_lane(story.lost, y);
        y += level_lane + gap;
    }
    // The cuts over the lanes, below the phases, whose labels stay readable.
    drawing.cuts(lanes_top, y);
    // By now y is the bottom of the last lane, where the cuts end too. The ticks and labels use
    // the axis_height reserved below it.
    drawing.axis(y);
    return svg.finish();
}

// Draws a bank with one row for each line on a common axis, so that the same x means the same time
// in all rows. Control lanes and losses are not drawn here, though their moments still count when
// the axis is fitted.
std::string draw_bank(const std::vector<LineStory>& stories, const std::string& subtitle) {
    std::vector<Nanos> moments;
    Nanos end = 0;
    for (const LineStory& story : stories) {
        add_moments(story, moments);
        // The axis runs to the end of the longest story; shorter ones just stop earlier in their
        // rows.
        end = std::max(end, story.end);
    }
    const TimeAxis axis = TimeAxis::fit(moments, end, margin_left);
    constexpr int run_rows = 1;
    // A row is title, cycles, phases, two run lanes with 2 pixels after each, and the gap: 40 + 22
    // + 2 * 30 + 6 = 128. The loop below must move y by the same amount, or the axis and the cuts
    // would part.
    const double row_height = 2 * cycle_row + phase_row + 2 * (run_lane_height(run_rows) + 2) + gap;
    const double rows_top = margin_top + title_height;
    const double rows_bottom = rows_top + static_cast<double>(stories.size()) * row_height;
    const double height = rows_bottom + axis_height;
    const double width = axis.right() + margin_right;

    SvgWriter svg(width, height);
    svg.leaf("rect", {{"width", number(width)}, {"height", number(height)}, {"fill", "#FFFFFF"}});
    svg.open("g", {{"font-family", font}, {"font-size", number(font_size)}, {"fill", ink}});
    Drawing drawing(svg, axis);
    std::size_t succeeded = 0;
    for (const LineStory& story : stories) {
        succeeded += story.outcome == host::Outcome::success ? 1 : 0;
    }
    drawing.text(margin_left, margin_top + title_size,
                 "bank of " + std::to_string(stories.size()) + " lines \u00B7 " +
                     std::to_string(succeeded) + " succeeded \u00B7 " + span_text(end),
                 {{"class", "title"}, {"font-size", number(title_size)}, {"font-weight", "bold"}});
    if (!subtitle.empty()) {
        drawing.text(margin_left, margin_top + title_size + 18, subtitle,
                     {{"class", "subtitle"}, {"fill", grey}});
    }

    double y = rows_top;
    for (const LineStory& story : stories) {
        svg.open("g", {{"class", "bank-row"},
                       {"data-line", story.facts.line.empty() ? story.source : story.facts.line},
                       {"data-outcome", host::outcome_name(story.outcome)}});
        drawing.text(8, y + cycle_row - 6,
                     (story.facts.line.empty() ? story.source : story.facts.line) + " \u2014 " +
                         std::to_string(story.cycles.size()) +
                         (story.cycles.size() == 1 ? " cycle" : " cycles"),
                     {{"class", "row-title"}, {"font-weight", "bold"}});
        y += cycle_row;
        drawing.cycles(story.cycles, y);
        drawing.outcome(story, axis.right() + 8, y + cycle_row - 6);
        drawing.phases(story.phases, y + cycle_row);
        y += cycle_row + phase_row;
        for (Direction direction : {Direction::tx, Direction::rx}) {
            drawing.run_lane(runs_of(story, direction), direction, y, run_rows);
            y += run_lane_height(run_rows) + 2;
        }
        y += gap;
        svg.close();
    }
    // Drawn once, after all rows, since the breaks are common to the bank. Here they cover the
    // cycles and phases as well, which lie between the lanes of neighbouring rows.
    drawing.cuts(rows_top, rows_bottom);
    drawing.axis(y);
    return svg.finish();
}

}  // namespace timeline
