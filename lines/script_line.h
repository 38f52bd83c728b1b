// A line that plays a script: timed bytes and line events, and reactions to what the PC
// sends or to its DTR. Tests use it for what no modem does on request: floods, XOFF (13h),
// the abort byte (0Bh), carrier loss, CTS low, lines without a line feed.
//
// The script is text, one rule per line; blank lines and text after "#" are ignored.
//
//   initial [cts 0|1] [dsr 0|1] [ri 0|1] [dcd 0|1]
//                          the lines at power-on (default: cts 1 dsr 1 ri 0 dcd 0)
//   echo                   every byte the PC sends comes straight back
//   at SECONDS ACTIONS     at that time after power-on
//   after SECONDS ACTIONS  that long after the previous "at" or "after" rule's time
//   after-tx "TEXT" ACTIONS
//                          each time the bytes the PC sent since the last match end in TEXT
//   on-dtr 0|1 ACTIONS     each time the PC turns DTR off (0) or on (1)
//
// ACTIONS is a sequence of
//   send "TEXT" [*COUNT]   bytes to the PC, COUNT times over (default once)
//   cts 0|1, dsr 0|1, ri 0|1, dcd 0|1   change a line
//   wait SECONDS           the actions after it happen that much later
//
// TEXT takes the escapes \r \n \t \\ \" and \xHH. SECONDS is a decimal number ("0.5", "2").
// No time may reach 1000001 seconds: not a single value, not the sum that "after" rules build
// up, and not a rule's time with its waits added. The bytes of all sends, once repeated, may
// add up to 16 MiB.
// Example:
//   initial dcd 1
//   after-tx "AT&f\r" wait 0.005 send "\r\nOK\r\n"
//   at 1.0 send "x" *4000
//   at 2.0 send "\x13"
//   at 3.0 dcd 0
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lines/line_base.h"

namespace lines {

class ScriptLine : public LineBase {
  public:
    // Reads and checks a script. A failure names the file and the line number.
    static base::Result<std::unique_ptr<ScriptLine>> load(const std::string& path);
    static base::Result<std::unique_ptr<ScriptLine>> parse(const std::string& text,
                                                           const std::string& name);
    ~ScriptLine() override;

    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    std::uint8_t initial_status() const override { return initial_; }

    struct Action {
        enum class Kind { send, set_line, wait } kind;
        std::string bytes;      // send: the bytes, already repeated
        std::uint8_t line = 0;  // set_line: an msr_bits line
        bool level = false;     // set_line
        base::Nanos delay = 0;  // wait
    };
    struct Rule {
        enum class Trigger { at, after_tx, on_dtr } trigger;
        base::Nanos when = 0;  // at: absolute time after power-on
        std::string text;      // after_tx
        bool level = false;    // on_dtr
        std::vector<Action> actions;
    };

  private:
    ScriptLine() = default;
    void attached() override;
    void run(const std::vector<Action>& actions, std::size_t from);
    void set_line(std::uint8_t line, bool level);

    std::vector<Rule> rules_;
    std::uint8_t initial_ = 0;
    bool echo_ = false;
    bool dtr_ = false;
    std::string sent_;  // what the PC sent since the last after-tx match
};

}  // namespace lines
