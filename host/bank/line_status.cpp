#include "host/bank/line_status.h"

#include <cstdio>
#include <cstdlib>

#include "setup/reset_cycles.h"

namespace host::bank {
namespace {

constexpr std::size_t phase_width = 36;

std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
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
        command.clear();
    } else if (e.kind == event::send) {
        command = e.text;
    } else if (e.kind == event::answer) {
        last_answer = e.text;
    } else if (e.kind == event::result) {
        if (!record_started) {
            record = ResultRecord{};
            record_started = true;
        }
        apply_record_field(e.text, record);
        return false;
    } else if (e.kind == event::done) {
        ended = true;
    } else {
        return false;
    }
    return true;
}

std::string LineStatus::phase_text() const {
    if (ended) {
        return std::string(outcome_row(record.outcome).name) + " in " +
               seconds_text(record.duration_s);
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
    return cycle_text(cycle) + ": " + command;
}

std::string LineStatus::row(std::size_t name_width, std::size_t width) const {
    std::string text = pad(name, name_width) + "  " + pad(phase_text(), phase_width);
    if (last_answer) {
        text += "  last: " + *last_answer;
    }
    if (text.size() > width) {
        text.resize(width);
    }
    return text;
}

std::string LineStatus::ending_line() const {
    std::string text = name + ": " + std::string(outcome_row(record.outcome).name) + " after " +
                       std::to_string(record.cycles) + (record.cycles == 1 ? " cycle" : " cycles") +
                       " in " + seconds_text(record.duration_s);
    if (record.last_response) {
        text += ", last response " + *record.last_response;
    }
    return text;
}

}  // namespace host::bank
