#include "host/run/line_stack.h"

#include <utility>

#include "host/run/program_port.h"
#include "lines/line_decorator.h"
#include "lines/line_factory.h"

namespace host::run {
namespace {

// The stack's outermost part: a line whose failure to open ends the run. The machine says
// the failure and ends the run; on_failed_open runs first, so that the run can make ready
// for a message that must stand below the program's screen.
class EndingLine : public lines::LineDecorator {
  public:
    EndingLine(std::unique_ptr<base::LineBackend> inner, std::function<void()> on_failed_open)
        : LineDecorator(std::move(inner)), on_failed_open_(std::move(on_failed_open)) {}

    base::Status open() override {
        base::Status opened = inner().open();
        if (!opened.ok()) {
            on_failed_open_();
        }
        return opened;
    }

  private:
    std::function<void()> on_failed_open_;
};

// The far end's text: the option's, or the port's default. A port the command line leaves
// alone gets its host device in real time; on the virtual clock nothing outside the program
// can keep pace, so it stays empty.
std::string far_end_text(const Options& options, int port) {
    const auto& named = options.com[static_cast<std::size_t>(port)];
    if (named) {
        return *named;
    }
    return options.clock == base::ClockMode::virtual_time ? std::string("none")
                                                          : lines::default_line(port);
}

}  // namespace

base::Result<PortLine> stack_line(const Options& options, int port, const StackParts& parts) {
    PortLine stacked;
    stacked.text = far_end_text(options, port);
    stacked.named = options.com[static_cast<std::size_t>(port)].has_value();
    const std::string option = "--" + port_name(port) + "=" + stacked.text + ": ";
    // 1. far end. A malformed line is said first: it needs fixing whatever the clock.
    // A bank's lines are its words, so a message on naming another device says so.
    const lines::LineNaming naming = parts.bank != nullptr ? lines::LineNaming::bank_word
                                     : stacked.named       ? lines::LineNaming::com_option
                                                           : lines::LineNaming::port_default;
    lines::MadeLine made = lines::make_line(stacked.text, naming);
    if (!made.ok()) {
        return base::fail(option + made.error());
    }
    std::unique_ptr<base::LineBackend> line = made.take();
    if (options.clock == base::ClockMode::virtual_time && lines::line_is_real_time(stacked.text)) {
        return base::fail(option +
                          "a line outside the program runs in real time, so it cannot be used "
                          "with --clock=virtual");
    }
    if (!line) {
        return stacked;
    }
    // 2. progress
    if (parts.bank != nullptr && port == 0) {
        line = options.bank_gate ? parts.bank->gate_line(parts.on_gate_answered)
                                 : parts.bank->wrap_line(std::move(line));
    }
    // 3. trace
    if (parts.trace) {
        auto traced =
            std::make_unique<lines::TraceLine>(std::move(line), parts.trace, port_name(port));
        stacked.traced = traced.get();
        line = std::move(traced);
    }
    // 4. recorder
    stacked.dialogue = std::make_shared<Dialogue>();
    line = std::make_unique<DialogueRecorder>(std::move(line), stacked.dialogue);
    // 5. ending
    line = std::make_unique<EndingLine>(
        std::move(line), [on_failed_open = parts.on_failed_open, port] { on_failed_open(port); });
    stacked.line = std::move(line);
    return stacked;
}

}  // namespace host::run
