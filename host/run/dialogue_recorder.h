// Follows the program's dialogue with the modem on one line: the command lines each reset
// cycle sends and the modem's raw answers to each of them, what the program itself does not
// keep. The program tells its cycles (platform/outcome.h), and its own reading of the modem's
// lines stands in the result; the raw answers (any text a CR or LF ends) serve the record of
// the last cycle and the notices: which command the modem answered ERROR, in which cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/line.h"
#include "host/run_result.h"
#include "lines/line_decorator.h"

namespace host::run {

struct Dialogue {
    bool opened = false;                      // the program opened the port
    std::vector<CommandExchange> last_cycle;  // the commands of the cycle under way, or the last
    // (cycle, command) for every command the modem answered ERROR.
    std::vector<std::pair<int, std::string>> errors;
    // The command lines sent after the line died, each once, in the order first sent: they
    // never reached the modem.
    std::vector<std::string> undelivered;

    bool error_in_last_cycle() const;
    // The sentences to say after the run, one for each command that got ERROR.
    std::vector<std::string> error_notices() const;
    // The sentence to say when commands never reached the modem (empty when all did): which
    // ones, and that the modem's settings are unknown. line names the line for the user.
    std::string undelivered_notice(const std::string& line) const;

    // The program begins reset cycle number cycle (the first is 1).
    void begin_cycle(int cycle);
    // The recorder's input, also for tests.
    void on_sent(std::uint8_t byte);
    // The byte just given to on_sent went nowhere: the line was gone.
    void on_not_delivered(std::uint8_t byte);
    void on_received(std::uint8_t byte);

  private:
    void close_received_line();
    void note_undelivered(const std::string& command);

    std::string sending_;
    bool sending_lost_ = false;  // a byte of the line being sent went nowhere
    std::string receiving_;
    int cycle_ = 0;  // the cycle under way, as the program told it
};

class DialogueRecorder : public lines::LineDecorator {
  public:
    DialogueRecorder(std::unique_ptr<base::LineBackend> inner, std::shared_ptr<Dialogue> dialogue);

    base::Status open() override;
    bool transmit(std::uint8_t byte) override;

  private:
    void line_receive(std::uint8_t byte) override;

    std::shared_ptr<Dialogue> dialogue_;
    // The UART offers a byte the line refused again later; it is recorded once.
    bool refused_last_ = false;
};

}  // namespace host::run
