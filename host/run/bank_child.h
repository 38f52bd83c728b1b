// A line's run as a bank starts it: the single-line program with its progress channel. The
// line is opened and locked as soon as the machine is built, before the banner, and the run
// waits there until the bank says go (every line is open and the prompt was answered) or
// quit. While it runs, the line's events go to the bank. The bank's gate, the one run that
// shows the banner and takes the answer, ends as soon as the program opens its port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/line.h"
#include "base/result.h"
#include "host/run_result.h"
#include "lines/line_decorator.h"

namespace host::run {

class ProgressLine;

// What the bank's answer on the go channel was.
enum class GoAnswer { go, quit, refused, interrupted };

class ChildChannel {
  public:
    // progress_fd: where events go; go_fd: where the bank's answer comes from (-1: none, the
    // gate).
    ChildChannel(int progress_fd, int go_fd) : progress_fd_(progress_fd), go_fd_(go_fd) {}

    // Wraps a line so that its events reach the bank and it can be opened early.
    std::unique_ptr<base::LineBackend> wrap_line(std::unique_ptr<base::LineBackend> line);
    // The gate's COM1: opening it tells the bank the prompt was answered, then runs
    // on_answered, which ends the run.
    std::unique_ptr<base::LineBackend> gate_line(std::function<void()> on_answered);

    // Opens the wrapped line (attached to the machine by now) and tells the bank; then waits
    // for its answer. Blocks in read, so it costs nothing while the user reads the banner.
    GoAnswer open_line_and_wait();

    // Sends the run's result record; the last thing a run says.
    void send_result(const ResultRecord& record);

    // What the program told: the reset cycle it begins, the modem's line as it read it.
    void tell_cycle(int cycle);
    void tell_modem_line(const std::string& line);

    void send(std::string_view kind, std::string_view text = {});

  private:
    int progress_fd_;
    int go_fd_;
    ProgressLine* line_ = nullptr;  // owned by the machine
};

// Tells the bank every event on the line it wraps, and opens the line early.
class ProgressLine : public lines::LineDecorator {
  public:
    ProgressLine(std::unique_ptr<base::LineBackend> inner, ChildChannel& channel)
        : LineDecorator(std::move(inner)), channel_(channel) {}

    // Opens the line now; open() then reports the same result without opening it again.
    base::Status open_early();

    // A bank's line is taken by open_early(), which reports a refusal to the bank, not by the
    // launcher's own taking before the banner.
    base::Status acquire() override { return {}; }
    base::Status open() override;
    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;

  private:
    ChildChannel& channel_;
    bool opened_early_ = false;
    bool dtr_ = false;
    bool control_known_ = false;
    std::string sending_;
};

// A line longer than this is told cut: a flood without line ends must not grow without end.
constexpr std::size_t max_event_line = 255;

}  // namespace host::run
