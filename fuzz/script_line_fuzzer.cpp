// The line-script parser on arbitrary text, and a script that parses run on the virtual clock
// against what the PC might do. Input: the script's text up to the first NUL byte, then
// commands, each a byte whose low two bits say what it is:
//   0: the PC sends the next byte        1: DTR and RTS become the next byte's two low bits
//   2: time passes, next byte + 1 ms     3: the clock jumps to the script's next event
// Every script must parse or be refused with a message naming the script and its line; a
// parsed one must report only CTS, DSR, RI and DCD, and never schedule into the past.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/line.h"
#include "fuzz_input.h"
#include "lines/script_line.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint8_t kind_mask = 0x03;
constexpr std::uint8_t control_lines = uart::mcr_bits::dtr | uart::mcr_bits::rts;
constexpr char script_name[] = "fuzz.script";

enum Command : std::uint8_t { pc_sends, pc_control, time_passes, next_event };

// A flood rule may send its bytes at every DTR change; past this many the input has shown
// what it can, and stopping keeps each run short.
constexpr std::size_t enough_received = 64 * 1024 * 1024;

struct PcSide : base::LineReceiver {
    std::size_t received = 0;
    void line_receive(std::uint8_t /*byte*/) override { ++received; }
    void line_status(std::uint8_t msr_lines) override {
        fuzz::check((msr_lines & ~uart::msr_bits::lines) == 0, "a script drives input lines only");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t text_end = 0;
    while (text_end < size && data[text_end] != 0) {
        ++text_end;
    }
    const std::string text(reinterpret_cast<const char*>(data), text_end);
    base::Result<std::unique_ptr<lines::ScriptLine>> parsed =
        lines::ScriptLine::parse(text, script_name);
    if (!parsed.ok()) {
        fuzz::check(parsed.error().rfind(std::string(script_name) + " line ", 0) == 0,
                    "a refusal names the script and the line");
        return 0;
    }
    std::unique_ptr<lines::ScriptLine> script = parsed.take();
    fuzz::check((script->initial_status() & ~uart::msr_bits::lines) == 0,
                "the initial lines are input lines only");

    base::Clock clock{base::ClockMode::virtual_time};
    PcSide pc_side;
    script->attach(pc_side, clock);
    fuzz::Input input(data + text_end, size - text_end);
    input.byte();  // the NUL that ends the text
    while (!input.empty() && pc_side.received < enough_received) {
        const std::uint8_t command = input.byte();
        const base::Nanos before = clock.now();
        switch (command & kind_mask) {
            case pc_sends:
                fuzz::check(script->transmit(input.byte()), "a script takes every byte");
                break;
            case pc_control:
                script->set_control(input.byte() & control_lines);
                break;
            case time_passes:
                clock.advance_by((input.byte() + 1) * base::nanos_per_ms);
                break;
            case next_event:
                clock.advance_to_next_event();
                break;
        }
        fuzz::check(clock.now() >= before, "the clock never goes back");
        const std::optional<base::Nanos> next = clock.next_event_time();
        fuzz::check(!next || *next >= clock.now(), "nothing is left due in the past");
    }
    return 0;
}
