#include "host/run/bank_child.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/bank/progress.h"
#include "host/signals.h"
#include "platform/control_chars.h"
#include "platform/uart_regs.h"

namespace host::run {
namespace {

// The gate's port has nothing behind it: the gate ends when the program opens it.
class GateLine : public base::LineBackend {
  public:
    GateLine(ChildChannel& channel, std::function<void()> on_answered)
        : channel_(channel), on_answered_(std::move(on_answered)) {}

    void attach(base::LineReceiver& /*receiver*/, base::Clock& /*clock*/) override {}
    base::Status open() override {
        channel_.send(bank::event::answered);
        on_answered_();
        return {};
    }
    bool transmit(std::uint8_t /*byte*/) override { return true; }
    void set_control(std::uint8_t /*mcr_lines*/) override {}
    std::uint8_t initial_status() const override { return 0; }

  private:
    ChildChannel& channel_;
    std::function<void()> on_answered_;
};

// The signals that end a run waiting for go; they are held back outside the wait, so that
// one that comes just before it still ends it.
constexpr std::array<int, 3> ending_signals{SIGINT, SIGTERM, SIGHUP};

// Waits until fd can be read or a termination signal was caught; false on the signal.
bool wait_readable_or_signal(int fd) {
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (int s : ending_signals) {
        sigaddset(&held, s);
    }
    sigprocmask(SIG_BLOCK, &held, &before);
    pollfd wanted{fd, POLLIN, 0};
    int ready = 0;
    while (caught_signal() == 0 && ready <= 0) {
        // ppoll is never restarted after a handler, whatever SA_RESTART says.
        ready = ::ppoll(&wanted, 1, nullptr, &before);
        if (ready < 0 && errno != EINTR) {
            break;  // read() says what is wrong with fd
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return caught_signal() == 0;
}

}  // namespace

std::unique_ptr<base::LineBackend> ChildChannel::wrap_line(
    std::unique_ptr<base::LineBackend> line) {
    auto wrapped = std::make_unique<ProgressLine>(std::move(line), *this);
    line_ = wrapped.get();
    return wrapped;
}

std::unique_ptr<base::LineBackend> ChildChannel::gate_line(std::function<void()> on_answered) {
    return std::make_unique<GateLine>(*this, std::move(on_answered));
}

GoAnswer ChildChannel::open_line_and_wait() {
    if (line_ != nullptr) {
        const base::Status opened = line_->open_early();
        if (!opened.ok() && caught_signal() != 0) {
            return GoAnswer::interrupted;  // the opening was cut short: no refusal
        }
        if (!opened.ok()) {
            send(bank::event::refused, opened.error());
            return GoAnswer::refused;
        }
    }
    send(bank::event::ready);
    for (;;) {
        if (!wait_readable_or_signal(go_fd_)) {
            return GoAnswer::interrupted;
        }
        char answer = 0;
        const ssize_t n = ::read(go_fd_, &answer, 1);
        if (n == 1) {
            return answer == bank::go_byte ? GoAnswer::go : GoAnswer::quit;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return GoAnswer::quit;  // the channel closed: the bank is gone
    }
}

void ChildChannel::send_result(const ResultRecord& record) {
    std::string text;
    for (const std::string& line : bank::encode_record(record)) {
        text += line;
    }
    bank::write_all(progress_fd_, text);
}

void ChildChannel::tell_cycle(int cycle) {
    send(bank::event::cycle, std::to_string(cycle));
}

void ChildChannel::tell_modem_line(const std::string& line) {
    send(bank::event::answer, line);
}

void ChildChannel::send(std::string_view kind, std::string_view text) {
    bank::write_all(progress_fd_, bank::encode_event(kind, text));
}

base::Status ProgressLine::open_early() {
    base::Status opened = inner().open();
    opened_early_ = opened.ok();
    return opened;
}

base::Status ProgressLine::open() {
    base::Status opened = opened_early_ ? base::Status() : inner().open();
    if (opened.ok()) {
        channel_.send(bank::event::open);
    }
    return opened;
}

bool ProgressLine::transmit(std::uint8_t byte) {
    const bool taken = inner().transmit(byte);
    if (!taken) {
        return false;  // offered again later
    }
    if (byte == ascii::cr) {
        channel_.send(bank::event::send, sending_);
        sending_.clear();
    } else if (byte != ascii::lf && sending_.size() < max_event_line) {
        sending_ += static_cast<char>(byte);
    }
    return true;
}

void ProgressLine::set_control(std::uint8_t mcr_lines) {
    const bool dtr = (mcr_lines & uart::mcr_bits::dtr) != 0;
    if (!control_known_ || dtr != dtr_) {
        channel_.send(bank::event::dtr, dtr ? "1" : "0");
    }
    control_known_ = true;
    dtr_ = dtr;
    inner().set_control(mcr_lines);
}

}  // namespace host::run
