/*
 * Folds a line's progress events into a LineStatus and turns that state into text. apply() only
 * sets fields; no phase is stored, so phase_text() works it out from them each time row() is
 * built. The result record arrives as a run of result events and is shown once the done event has
 * set ended. ending_line() reads that record alone, so it belongs after the done event.
 */
#include "host/bank/line_status.h"

#include <cstdio>
#include <cstdlib>

#include "base/utf8_text.h"
#include "platform/pc/text_screen.h"
#include "setup/reset_cycles.h"

namespace host::bank {
namespace {

constexpr std::size_t phase_width = 36;

// Counts characters, not bytes, so names with multibyte UTF-8 still line up. Text already at or
// past the width comes back whole.
std::string pad(std::string text, std::size_t width) {
    const std::size_t columns = base::utf8_characters(text);
    if (columns < width) {
        text.append(width - columns, ' ');
    }
    return text;
}

std::string cycle_text(int cycle) {
    return "cycle " + std::to_string(cycle) + " of " + std::to_string(reset_cycle_limit);
}

}  // namespace

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string shown_line_text(std::string_view sent) {
    return pc::cp437_text_to_utf8(sent);
}

std::string shown_text(std::string_view text) {
    return pc::visible_controls(text);
}

// A kind not listed changes nothing and returns false, so it calls for no redraw.
bool LineStatus::apply(const Event& e) {
    if (e.kind == event::ready) {
        ready = true;
    } else if (e.kind == event::refused) {
        refusal = e.text;
    } else if (e.kind == event::open) {
        port_open = true;
    } else if (e.kind == event::dtr) {
        in_dtr_pulse = e.text == "0";
    } else if (e.kind == event::cycle) {
        cycle = std::atoi(e.text.c_str());
        // The last cycle's command must not show under the new number; while it is empty,
        // phase_text() reports the DTR pulse.
        command.clear();
    } else if (e.kind == event::send) {
        command = e.text;
    } else if (e.kind == event::answer) {
        last_answer = e.text;
    } else if (e.kind == event::result) {
        // Commands, answers and notices are appended, so the first result event starts from an
        // empty record.
        if (!record_started) {
            record = ResultRecord{};
            record_started = true;
        }
        apply_record_field(e.text, record);
        // No row shows a half-filled record; the done event reports the change.
        return false;
    } else if (e.kind == event::done) {
        ended = true;
    } else {
        return false;
    }
    return true;
}

// The latest stage is tested first because earlier flags stay set: an ended line still has ready
// true and its last cycle number.
std::string LineStatus::phase_text() const {
    if (ended) {
        return outcome_name(record.outcome) + " in " + seconds_text(record.duration_s);
    }
    if (refusal) {
        return "cannot be opened";
    }
    if (!ready) {
        return "opening";
    }
    if (!started) {
        return "open, waiting for the answer";
    }
    if (cycle == 0) {
        return port_open ? "port open" : "starting";
    }
    if (in_dtr_pulse || command.empty()) {
        return "DTR pulse (" + cycle_text(cycle) + ")";
    }
    return cycle_text(cycle) + ": " + shown_line_text(command);
}

std::string LineStatus::row(std::size_t name_width, std::size_t width) const {
    std::string text = pad(shown_text(name), name_width) + "  " + pad(phase_text(), phase_width);
    if (last_answer) {
        text += "  last: " + shown_line_text(*last_answer);
    }
    // The answer comes last, so a narrow terminal cuts it before the name and phase.
    return base::cut_utf8(std::move(text), width);
}

std::string LineStatus::ending_line() const {
    std::string text = shown_text(name) + ": " + outcome_name(record.outcome) + " after " +
                       std::to_string(record.cycles) + (record.cycles == 1 ? " cycle" : " cycles") +
                       " in " + seconds_text(record.duration_s);
    if (record.last_response) {
        text += ", last response " + shown_line_text(*record.last_response);
    }
    return text;
}

}  // namespace host::bank
