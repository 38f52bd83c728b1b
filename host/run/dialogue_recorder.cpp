#include "host/run/dialogue_recorder.h"

#include <algorithm>

#include "base/spoken_list.h"
#include "platform/control_chars.h"

namespace host::run {
namespace {

bool is_line_end(std::uint8_t byte) {
    return byte == ascii::cr || byte == ascii::lf;
}

std::string cycle_list(const std::vector<int>& cycles) {
    std::vector<std::string> numbers;
    numbers.reserve(cycles.size());
    for (int cycle : cycles) {
        numbers.push_back(std::to_string(cycle));
    }
    return (cycles.size() == 1 ? "cycle " : "cycles ") + base::spoken_list(numbers, "and");
}

}  // namespace

bool Dialogue::error_in_last_cycle() const {
    return !errors.empty() && errors.back().first == cycle_;
}

std::vector<std::string> Dialogue::error_notices() const {
    // One sentence a command, in the order the commands first got ERROR.
    std::vector<std::string> commands;
    for (const auto& [cycle, command] : errors) {
        bool seen = false;
        for (const std::string& c : commands) {
            seen = seen || c == command;
        }
        if (!seen) {
            commands.push_back(command);
        }
    }
    std::vector<std::string> notices;
    for (const std::string& command : commands) {
        std::vector<int> cycles_of_command;
        for (const auto& [cycle, c] : errors) {
            if (c == command && (cycles_of_command.empty() || cycles_of_command.back() != cycle)) {
                cycles_of_command.push_back(cycle);
            }
        }
        notices.push_back("the modem answered ERROR to " + command + " in reset " +
                          cycle_list(cycles_of_command) +
                          "; the settings of that command may not have been stored");
    }
    return notices;
}

std::string Dialogue::undelivered_notice(const std::string& line) const {
    if (undelivered.empty()) {
        return {};
    }
    return line + " was lost during the run: " + base::spoken_list(undelivered, "and") +
           " never reached the modem, so the modem's settings are unknown, whatever the screen "
           "says";
}

void Dialogue::on_sent(std::uint8_t byte) {
    if (byte != ascii::cr) {
        if (byte >= ascii::first_printable) {
            sending_ += static_cast<char>(byte);
        }
        return;
    }
    last_cycle.push_back({sending_, {}});
    if (sending_lost_) {
        note_undelivered(sending_);
    }
    sending_.clear();
    sending_lost_ = false;
}

void Dialogue::on_not_delivered(std::uint8_t byte) {
    // A carriage return has closed its command already; any other byte belongs to the line
    // still being sent.
    if (byte == ascii::cr && !last_cycle.empty()) {
        note_undelivered(last_cycle.back().command);
    } else {
        sending_lost_ = true;
    }
}

void Dialogue::note_undelivered(const std::string& command) {
    if (std::find(undelivered.begin(), undelivered.end(), command) == undelivered.end()) {
        undelivered.push_back(command);
    }
}

void Dialogue::on_received(std::uint8_t byte) {
    if (is_line_end(byte)) {
        close_received_line();
    } else {
        receiving_ += static_cast<char>(byte);
    }
}

void Dialogue::begin_cycle(int cycle) {
    // What the modem still answers to the last cycle's commands belongs to no command.
    cycle_ = cycle;
    last_cycle.clear();
}

// An answer belongs to the cycle's last command; before the cycle's first, to none.
void Dialogue::close_received_line() {
    if (receiving_.empty()) {
        return;
    }
    if (!last_cycle.empty()) {
        last_cycle.back().answers.push_back(receiving_);
        if (receiving_ == modem_error_answer && cycle_ > 0) {
            errors.emplace_back(cycle_, last_cycle.back().command);
        }
    }
    receiving_.clear();
}

DialogueRecorder::DialogueRecorder(std::unique_ptr<base::LineBackend> inner,
                                   std::shared_ptr<Dialogue> dialogue)
    : LineDecorator(std::move(inner)), dialogue_(std::move(dialogue)) {}

base::Status DialogueRecorder::open() {
    dialogue_->opened = true;
    return inner().open();
}

bool DialogueRecorder::transmit(std::uint8_t byte) {
    // Recorded before the line takes it: a modem may answer from inside the call.
    if (!refused_last_) {
        dialogue_->on_sent(byte);
    }
    const bool taken = inner().transmit(byte);
    refused_last_ = !taken;
    if (taken && inner().lost()) {
        dialogue_->on_not_delivered(byte);
    }
    return taken;
}

void DialogueRecorder::line_receive(std::uint8_t byte) {
    // A byte the port has no room for never reaches the program.
    if (receive_room() > 0) {
        dialogue_->on_received(byte);
    }
    LineDecorator::line_receive(byte);
}

}  // namespace host::run
