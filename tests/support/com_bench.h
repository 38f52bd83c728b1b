// A software PC with a recording line on COM1, for unit tests of the serial driver and of the
// code that talks to the modem through it. The driver's globals are put back to their
// load-time values first, so tests do not see each other's ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line.h"
#include "platform/pc/machine.h"
#include "text/bounded_string.h"

namespace test_support {

// The far end of the line as a test sees it: every byte the UART sends and every change of
// DTR and RTS is recorded, and the test sends bytes and sets CTS, DSR, RI and DCD.
class RecordingLine : public base::LineBackend {
  public:
    RecordingLine();
    void attach(base::LineReceiver& receiver, base::Clock& clock) override;
    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    std::uint8_t initial_status() const override { return status_; }

    // Bytes towards the PC; the UART takes them in at the line's pace.
    void send(const std::vector<std::uint8_t>& bytes);
    void send(const std::string& text);
    void set_status(std::uint8_t msr_lines);
    std::uint8_t status() const { return status_; }

    std::vector<std::uint8_t> sent;     // bytes that left the UART, in order
    std::vector<std::uint8_t> control;  // DTR and RTS after each change

  private:
    base::LineReceiver* receiver_ = nullptr;
    std::uint8_t status_;
};

// A bounded string holding text (cut at 255 characters, as any assignment is).
String255 str(const std::string& text);

// Puts the driver's state back as it is at program load, and empties its rings.
void reset_driver_state();

class ComBench {
  public:
    explicit ComBench(pc::MachineConfig config = {});

    pc::Machine& machine() { return *machine_; }
    base::Clock& clock() { return machine_->clock(); }
    RecordingLine& line() { return *line_; }

    // Moves the clock on by the given time, letting every interrupt that falls due in.
    void run_for(base::Nanos duration);
    // One character's time on COM1's line as the UART is programmed.
    base::Nanos character_time();

    // Opens COM1 with local mode off, as the setup does.
    void open_com1();

    // Everything the program wrote to standard output.
    std::string stdout_text;

  private:
    std::unique_ptr<pc::Machine> machine_;
    RecordingLine* line_;
    std::unique_ptr<pc::MachineScope> scope_;
};

}  // namespace test_support
