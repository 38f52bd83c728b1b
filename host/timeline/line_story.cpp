/*
 * Rebuilds from a trace's flat list of events what happened on one line: the runs of bytes, the
 * losses, the levels of the control lines, the cycles with their phases, and the outcome.
 * tell_line() picks out the label's events and gives them to a Teller. Its tell() first reads them
 * all, then derives the cycles from what it gathered, and reads the outcome last, because that
 * depends on how the final wait ended. The events are taken to be in order of time; the grouping
 * into runs and the search for the latest answer both rest on that.
 */
#include "host/timeline/line_story.h"

#include <algorithm>
#include <cstring>

#include "host/outcome.h"
#include "host/run_result.h"
#include "lines/line_names.h"
#include "platform/control_chars.h"
#include "platform/uart_regs.h"
#include "setup/reset_cycles.h"

namespace timeline {
namespace {

// A pause this long between two bytes one way starts a new run even without a line end.
constexpr Nanos run_split_gap = 100 * base::nanos_per_ms;
// A command's phase lasts this long past its last byte, unless the next command or the cycle's end
// comes sooner.
constexpr Nanos command_pause = command_pause_ms * base::nanos_per_ms;
// Where a line carries no DTR (a pty, the far end's view), a command that follows a quiet
// stretch this long begins a cycle: within a cycle the commands are a command pause apart;
// between cycles lie the pause, the wait and the DTR pulse.
constexpr Nanos cycle_gap =
    (command_pause_ms + dtr_low_ms + dtr_settle_ms) * base::nanos_per_ms - command_pause / 2;
// The timeout is held in hundredths of a second, each worth 10,000,000 ns.
constexpr Nanos wait_limit = response_timeout.hundredths() * (base::nanos_per_second / 100);
// The program closes a line of its modem's text when it holds this many characters.
constexpr std::size_t shortest_line = 2;

// The lengths are compared first, so memcmp() never reads past the end of the shorter text.
bool same_text(const std::string& text, StrView word) {
    return text.size() == word.length && std::memcmp(text.data(), word.data, word.length) == 0;
}

// The whole line must equal a trigger; a line that merely contains one does not count.
bool is_trigger(const std::string& text) {
    return std::any_of(std::begin(reset_triggers), std::end(reset_triggers),
                       [&](StrView trigger) { return same_text(text, trigger); });
}

// The time is that of the line feed, when the line was complete, not of its first character.
struct ClosedLine {
    Nanos at;
    std::string text;
};

// Assembles the modem's text into lines as the program does: printable characters gather,
// a line feed closes a line of two characters or more.
class LineAssembler {
  public:
    // Other bytes, a carriage return among them, are passed over. A line feed that finds a single
    // character leaves it in place, so "A", LF, "OK", LF closes one line, "AOK".
    void add(Nanos at, std::uint8_t byte) {
        if (ascii::is_printable(byte)) {
            current_ += static_cast<char>(byte);
        } else if (byte == ascii::lf && current_.size() >= shortest_line) {
            closed_.push_back({at, current_});
            current_.clear();
        }
    }
    const std::vector<ClosedLine>& closed() const { return closed_; }
    // The last line closed at or before the time, if any.
    const ClosedLine* last_before(Nanos at) const {
        // The search runs to the end, so the latest match wins. The pointer leads into closed_,
        // and a later add() may move what it points to.
        const ClosedLine* found = nullptr;
        for (const ClosedLine& line : closed_) {
            if (line.at <= at) {
                found = &line;
            }
        }
        return found;
    }

  private:
    std::string current_;
    std::vector<ClosedLine> closed_;
};

// Groups bytes into runs per direction.
class RunBuilder {
  public:
    explicit RunBuilder(std::vector<ByteRun>& runs) : runs_(runs) {}

    void add(Direction direction, Nanos at, std::uint8_t byte) {
        // An index is kept rather than a pointer, because push_back() may move the runs. Each
        // direction has its own open run, so an echo that arrives in the middle of a command does
        // not split the command; the list is thus ordered by the runs' first bytes.
        std::optional<std::size_t>& open = open_[static_cast<int>(direction)];
        if (open && at - runs_[*open].last > run_split_gap) {
            open.reset();
        }
        if (!open) {
            runs_.push_back({direction, at, at, {}});
            open = runs_.size() - 1;
        }
        ByteRun& run = runs_[*open];
        run.bytes += static_cast<char>(byte);
        run.last = at;
        // Commands end with CR and the modem's lines with CR LF, so a received run stays open
        // through the CR. The closing byte still belongs to its run.
        const std::uint8_t line_end = direction == Direction::tx ? ascii::cr : ascii::lf;
        if (byte == line_end) {
            open.reset();
        }
    }

  private:
    std::vector<ByteRun>& runs_;
    std::optional<std::size_t> open_[2];
};

// Adds the byte to the last lost run, or starts a new one. Only the last run is looked at, so a
// loss in the other direction ends it, unlike in RunBuilder, where both directions can be open at
// once.
void add_lost(std::vector<LostRun>& lost, Direction direction, Nanos at, std::uint8_t byte,
              const char* cause) {
    if (lost.empty() || lost.back().direction != direction || lost.back().cause != cause ||
        at - lost.back().last > run_split_gap) {
        lost.push_back({direction, at, at, {}, cause});
    }
    lost.back().bytes += static_cast<char>(byte);
    lost.back().last = at;
}

// The kind goes with the bit because an event's bit has a meaning only within its own group,
// control or status.
struct LaneName {
    EventKind kind;
    lines::NamedLine line;
};

std::vector<LaneName> lane_names() {
    std::vector<LaneName> names;
    for (const lines::NamedLine& line : lines::control_line_names) {
        names.push_back({EventKind::control, line});
    }
    for (const lines::NamedLine& line : lines::status_line_names) {
        names.push_back({EventKind::status, line});
    }
    return names;
}

// The lanes: the PC's outputs always, the line's inputs when they were ever on.
std::vector<ControlLane> build_lanes(const std::vector<const TraceEvent*>& events) {
    std::vector<ControlLane> lanes;
    for (const LaneName& name : lane_names()) {
        // Each lane starts off at time 0, so it has a level to draw from the beginning; a second
        // entry means that an event named this line.
        ControlLane lane{name.line.name, {{0, false}}};
        for (const TraceEvent* event : events) {
            if (event->kind == name.kind && event->line == name.line.bit) {
                lane.levels.push_back({event->time, event->level});
            }
        }
        if (name.kind == EventKind::control || lane.levels.size() > 1) {
            lanes.push_back(std::move(lane));
        }
    }
    return lanes;
}

bool is_drop(const TraceEvent& event) {
    return event.kind == EventKind::control && event.line == uart::mcr_bits::dtr && !event.level;
}

bool is_rise(const TraceEvent& event) {
    return event.kind == EventKind::control && event.line == uart::mcr_bits::dtr && event.level;
}

// Takes off one carriage return at most, the one that closed the run; a run split by a pause has
// none and stays as it is.
std::string without_line_end(std::string text) {
    if (!text.empty() && text.back() == static_cast<char>(ascii::cr)) {
        text.pop_back();
    }
    return text;
}

// Reads the events of one line into its story.
class Teller {
  public:
    // runs_ writes straight into story.runs, so the story must outlive the Teller, as must the
    // trace that the event pointers lead into.
    Teller(LineStory& story, std::vector<const TraceEvent*> events)
        : story_(story), events_(std::move(events)), runs_(story.runs) {}

    void tell() {
        read_events();
        story_.lanes = build_lanes(events_);
        // Without a DTR drop the quiet stretches between commands have to show where the cycles
        // begin. From here on drops_ holds those starts instead, and the rest treats both alike.
        if (drops_.empty() && story_.opened) {
            drops_ = cycles_by_gaps();
        }
        for (std::size_t i = 0; i < drops_.size(); ++i) {
            // A cycle lasts until the next one starts, and the last until the ending. Starts at 1
            // s and 5 s with a close at 9 s give cycles of 1 to 5 s and 5 to 9 s.
            const bool last = i + 1 == drops_.size();
            tell_cycle(static_cast<int>(i) + 1, drops_[i], last ? ending() : drops_[i + 1], last);
        }
        if (!answers_.closed().empty()) {
            story_.last_response = answers_.closed().back().text;
        }
        if (!story_.outcome_told) {
            story_.outcome = read_outcome();
        }
    }

  private:
    // A trace that stops before the close has no closing time, so the time of its last event
    // stands in.
    Nanos ending() const { return story_.closed.value_or(story_.end); }

    std::vector<Nanos> cycles_by_gaps() const {
        std::vector<Nanos> starts;
        const ByteRun* previous = nullptr;
        for (const ByteRun& run : story_.runs) {
            if (run.direction != Direction::tx) {
                continue;
            }
            // The quiet time is counted from the last byte of the previous sent run to the first
            // of this one. Received runs are skipped, so an answer in between does not shorten it.
            // The first sent run always begins a cycle.
            if (previous == nullptr || run.first - previous->last >= cycle_gap) {
                starts.push_back(run.first);
            }
            previous = &run;
        }
        return starts;
    }

    void read_events() {
        for (const TraceEvent* event : events_) {
            story_.end = std::max(story_.end, event->time);
            read_event(*event);
        }
    }

    void read_event(const TraceEvent& event) {
        switch (event.kind) {
            case EventKind::tx:
                // Once the line is lost, sent bytes can no longer arrive and are listed as lost,
                // while received bytes are still taken as received.
                if (lost_at_) {
                    add_lost(story_.lost, Direction::tx, event.time, event.byte, "line lost");
                } else {
                    runs_.add(Direction::tx, event.time, event.byte);
                }
                break;
            case EventKind::rx:
                runs_.add(Direction::rx, event.time, event.byte);
                answers_.add(event.time, event.byte);
                break;
            case EventKind::lost_ring:
                add_lost(story_.lost, Direction::rx, event.time, event.byte, "ring full");
                break;
            case EventKind::lost_uart:
                add_lost(story_.lost, Direction::rx, event.time, event.byte, "UART full");
                break;
            case EventKind::lost_line:
                // The first loss is kept; later ones do not move it.
                lost_at_ = lost_at_.value_or(event.time);
                break;
            case EventKind::control:
                // A drop before the opening starts no cycle, though it still shows in the lanes,
                // which are built from all the line's events.
                if (is_drop(event) && story_.opened) {
                    drops_.push_back(event.time);
                }
                break;
            case EventKind::status:
                break;
            case EventKind::format:
                // A later format replaces an earlier one, so the story ends up with the last one
                // set.
                story_.format = event.text;
                story_.bits_per_second = event.bits_per_second;
                break;
            case EventKind::open:
                // The first opening counts here and the last closing below, so a line opened more
                // than once is told as one span.
                story_.opened = story_.opened.value_or(event.time);
                break;
            case EventKind::close:
                story_.closed = event.time;
                break;
            case EventKind::error:
                story_.errors.push_back(event.text);
                break;
        }
    }

    // Adds the cycle and its phases in order: the DTR pulse if DTR came back on, the commands,
    // then the wait. Throughout, next holds the end of the latest phase, which is where the wait
    // begins; with no pulse and no command the wait fills the whole cycle.
    void tell_cycle(int number, Nanos from, Nanos to, bool last) {
        story_.cycles.push_back({number, from, to});
        Nanos next = from;
        for (const TraceEvent* event : events_) {
            if (is_rise(*event) && event->time >= from && event->time <= to) {
                story_.phases.push_back({PhaseKind::dtr_pulse, number, from, event->time, {}});
                next = event->time;
                break;
            }
        }
        std::vector<const ByteRun*> commands;
        for (const ByteRun& run : story_.runs) {
            // The end is left out, so a command sent exactly when the next cycle starts belongs to
            // that one. Cycles found by gaps start at a command's first byte, so this happens at
            // each of their borders.
            if (run.direction == Direction::tx && run.first >= from && run.first < to) {
                commands.push_back(&run);
            }
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
            // A command's phase ends at the next command, or for the last one a command pause
            // after its last byte, but not beyond the cycle. With a pause of 500 ms and a last
            // byte at 2.0 s it ends at 2.5 s, or at 2.2 s if the cycle ends there.
            const Nanos paused = commands[i]->last + command_pause;
            const Nanos end =
                std::min(i + 1 < commands.size() ? commands[i + 1]->first : paused, to);
            story_.phases.push_back({PhaseKind::command, number, commands[i]->first, end,
                                     without_line_end(commands[i]->bytes)});
            next = end;
        }
        Phase wait{PhaseKind::wait, number, next, to, {}};
        // wait_end() may also put the trigger's text into the wait, so it must run before the
        // move. The wait is pushed last in its cycle, and read_outcome() relies on that when it
        // takes the final phase.
        wait.end = wait_end(wait, last);
        story_.phases.push_back(std::move(wait));
    }

    WaitEnd wait_end(Phase& wait, bool last) const {
        // A lost line outranks the rest, whatever the modem answered before, and it marks each
        // wait that ends at or after the loss.
        if (lost_at_ && *lost_at_ <= wait.to) {
            return WaitEnd::line_lost;
        }
        const ClosedLine* answer = answers_.last_before(wait.to);
        // A wait that reached its limit timed out, whatever the modem said last; the
        // program's clock counts in hundredths, so the limit is met a tick early at most.
        constexpr Nanos tick = base::nanos_per_second / 100;
        // With a limit of 60 s, a wait of 59.99 s counts as timed out and one of 59.98 s does not.
        const bool timed_out = wait.to - wait.from + tick >= wait_limit;
        // No further cycle shows why the last wait ended, so the close has to: OK as the latest
        // answer means success, even at the limit; otherwise a wait that reached the limit timed
        // out, and a shorter one was ended by a key.
        if (last) {
            if (!story_.closed) {
                return WaitEnd::unfinished;
            }
            if (answer != nullptr && same_text(answer->text, ok_line)) {
                return WaitEnd::ok;
            }
            return timed_out ? WaitEnd::timeout : WaitEnd::key;
        }
        // Another cycle followed, so the program tried again: early because of a trigger line, or
        // else because the time ran out.
        if (!timed_out && answer != nullptr && is_trigger(answer->text)) {
            wait.text = answer->text;
            return WaitEnd::trigger;
        }
        return WaitEnd::timeout;
    }

    bool error_in_last_cycle() const {
        if (story_.cycles.empty()) {
            return false;
        }
        const Cycle& cycle = story_.cycles.back();
        return std::any_of(answers_.closed().begin(), answers_.closed().end(),
                           [&](const ClosedLine& line) {
                               // Both ends of the cycle are included, and an error from an earlier
                               // cycle is ignored, since the program went on after it.
                               return line.at >= cycle.from && line.at <= cycle.to &&
                                      line.text == host::modem_error_answer;
                           });
    }

    // Turns the way the final wait ended into the facts from which derive_outcome() gives the
    // result. Two cases are settled here without it: a port that was never opened, and a trace
    // that breaks off early.
    host::Outcome read_outcome() const {
        host::EndingFacts facts;
        facts.line_failed_to_open = !story_.errors.empty();
        facts.line_lost = lost_at_.has_value();
        facts.error_in_last_cycle = error_in_last_cycle();
        if (!story_.opened && !facts.line_failed_to_open) {
            return host::Outcome::quit;  // the program never touched the port
        }
        const WaitEnd end = story_.phases.empty() ? WaitEnd::unfinished : story_.phases.back().end;
        // The port was opened and closed without a cycle, so there is no wait to go by and the
        // modem's last line decides.
        if (story_.closed && story_.phases.empty()) {
            const ClosedLine* answer = answers_.last_before(*story_.closed);
            facts.program_ending = answer != nullptr && same_text(answer->text, ok_line)
                                       ? platform::Ending::success
                                       : platform::Ending::user_abort;
        } else if (end == WaitEnd::ok) {
            facts.program_ending = platform::Ending::success;
        } else if (end == WaitEnd::timeout || end == WaitEnd::trigger) {
            facts.program_ending = platform::Ending::not_responding;
        } else if (end == WaitEnd::key) {
            // A lost line sets no program ending; it reaches derive_outcome() through line_lost.
            facts.program_ending = platform::Ending::user_abort;
        } else if (end == WaitEnd::unfinished && !facts.line_lost && !facts.line_failed_to_open) {
            return host::Outcome::signal;  // the trace stops before the run ended
        }
        return host::derive_outcome(facts);
    }

    LineStory& story_;
    std::vector<const TraceEvent*> events_;
    RunBuilder runs_;
    LineAssembler answers_;
    // Where the cycles begin: the DTR drops, or the first commands after long pauses when there
    // are none.
    std::vector<Nanos> drops_;
    std::optional<Nanos> lost_at_;
};

}  // namespace

LineStory tell_line(const Trace& trace, const std::string& label, const Facts& facts) {
    LineStory story;
    story.source = trace.name;
    story.label = label;
    story.facts = facts;
    // An outcome that is already known is taken over, and outcome_told keeps tell() from replacing
    // it with one read from the events.
    if (facts.outcome) {
        story.outcome = *facts.outcome;
        story.outcome_told = true;
    }
    // These point into the trace and are needed only until tell() returns.
    std::vector<const TraceEvent*> events;
    for (const TraceEvent& event : trace.events) {
        if (event.label == label) {
            events.push_back(&event);
        }
    }
    Teller(story, std::move(events)).tell();
    return story;
}

// Prefers the line that was opened first; when none was, the trace's first label serves, and a
// trace without labels gives an empty string.
std::string main_label(const Trace& trace) {
    for (const TraceEvent& event : trace.events) {
        if (event.kind == EventKind::open) {
            return event.label;
        }
    }
    const std::vector<std::string> labels = trace.labels();
    return labels.empty() ? std::string() : labels.front();
}

}  // namespace timeline
