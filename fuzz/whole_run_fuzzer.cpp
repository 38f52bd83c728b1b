// The whole program on the software PC and the virtual clock, with everything from outside
// taken from the fuzzer's input: what the far end sends and when, its line changes, the keys
// and when they come. Input: the first byte is the time of day at start (in 256ths of a day);
// in the second, the low three bits choose the command line (see arguments) and the next two
// the multitasker the PC reports. Then commands, each a byte whose low two bits say what it is:
//   0: the far end sends the next N bytes (N = the command's upper six bits + 1)
//   1: CTS, DSR, RI and DCD become the next byte's bits (MSR's own)
//   2: a key is pressed: the next two bytes are its character and scan code, or Ctrl-Break
//      when both are zero
//   3: time passes: the next byte times 10 ms
// Every run must end within a bounded virtual time without a sanitizer report, the rings'
// counts and indices must stay within their bounds throughout, and a program that ends by
// itself must have given back the port, the vector and the 8259's mask as it found them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line.h"
#include "fuzz_input.h"
#include "platform/day_clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/uart_regs.h"
#include "platform/word_bytes.h"
#include "serial/com.h"
#include "setup/setup.h"
#include "support/com_bench.h"
#include "text/text_stream.h"
#include "timeutil/multitasker.h"

namespace {

constexpr std::uint8_t kind_mask = 0x03;
constexpr int count_shift = 2;
constexpr base::Nanos time_step = 10 * base::nanos_per_ms;
constexpr int day_parts = 256;
constexpr int com1 = 0;
constexpr std::uint8_t com1_vector = pic::irq_vector(uart::com1.irq);
// The setup's own course, however the far end and the keys go, lasts far less than this
// after the last thing the input makes happen: its cycles end with the fourth timeout.
constexpr base::Nanos longest_run_after_input = 30 * 60 * base::nanos_per_second;
// A run that makes more bus accesses than this is looping without end.
constexpr std::uint64_t most_touches = 50'000'000;

enum Command : std::uint8_t { far_end_sends, far_end_lines, key_pressed, time_passes };

// The command lines a run may get: COM1 (the far end's port), COM2 (nothing attached), "0"
// (COM1 too), and lines the program refuses.
const std::vector<std::string> arguments[] = {
    {"1"}, {"2"}, {"0"}, {}, {"1", "2"}, {"3"}, {"12"}, {"1"},
};
constexpr std::uint8_t argument_mask = 0x07;
constexpr int multitasker_shift = 3;
constexpr std::uint8_t multitasker_mask = 0x03;
const pc::MultitaskerKind multitaskers[] = {
    pc::MultitaskerKind::none,
    pc::MultitaskerKind::desqview,
    pc::MultitaskerKind::doubledos,
    pc::MultitaskerKind::none,
};

// The far end of COM1: plays the input's bytes and line changes at their times.
class FuzzedLine : public base::LineBackend {
  public:
    struct Event {
        base::Nanos at;
        bool is_status;
        std::uint8_t value;
    };
    std::vector<Event> events;

    void attach(base::LineReceiver& receiver, base::Clock& clock) override {
        for (const Event& event : events) {
            clock.schedule_at(event.at, [&receiver, event] {
                if (event.is_status) {
                    receiver.line_status(event.value);
                } else {
                    receiver.line_receive(event.value);
                }
            });
        }
    }
    bool transmit(std::uint8_t /*byte*/) override { return true; }
    void set_control(std::uint8_t mcr_lines) override {
        fuzz::check((mcr_lines & ~(uart::mcr_bits::dtr | uart::mcr_bits::rts)) == 0,
                    "the line hears DTR and RTS only");
    }
    std::uint8_t initial_status() const override {
        return uart::msr_bits::cts | uart::msr_bits::dsr;
    }
};

// Thrown out of the machine's terminate: the way back from a program that never returns.
struct RunEnded {
    std::uint8_t exit_code;
};

struct Timeline {
    std::int32_t start_hundredths = 0;
    std::uint8_t machine_choice = 0;
    std::unique_ptr<FuzzedLine> line = std::make_unique<FuzzedLine>();
    std::vector<pc::ScriptedKey> keys;
    std::vector<base::Nanos> breaks;
    base::Nanos end = 0;
};

Timeline read_timeline(fuzz::Input& input) {
    Timeline timeline;
    timeline.start_hundredths = input.byte() * (day_clock::hundredths_per_day / day_parts);
    timeline.machine_choice = input.byte();
    base::Nanos now = 0;
    while (!input.empty()) {
        const std::uint8_t command = input.byte();
        switch (command & kind_mask) {
            case far_end_sends: {
                std::size_t count = (command >> count_shift) + 1;
                const std::uint8_t* bytes = input.bytes(count);
                for (std::size_t i = 0; i < count; ++i) {
                    timeline.line->events.push_back({now, false, bytes[i]});
                }
                break;
            }
            case far_end_lines:
                timeline.line->events.push_back({now, true, input.byte()});
                break;
            case key_pressed: {
                const std::uint8_t ch = input.byte();
                const std::uint8_t scan = input.byte();
                if (ch == 0 && scan == 0) {
                    timeline.breaks.push_back(now);
                } else {
                    timeline.keys.push_back({now, make_word(scan, ch)});
                }
                break;
            }
            case time_passes:
                now += input.byte() * time_step;
                break;
        }
    }
    timeline.end = now;
    return timeline;
}

// The rings' indices are set when a port is chosen; before that they hold their load value 0.
void check_rings() {
    for (const com_ring* ring : {&com_rx_ring, &com_tx_ring}) {
        fuzz::check(ring->count >= 0 && ring->count <= com_ring_size, "a ring's count in bounds");
        if (com_base == com_no_port) {
            continue;
        }
        fuzz::check(ring->head >= 1 && ring->head <= com_ring_size, "a ring's head in bounds");
        fuzz::check(ring->tail >= 1 && ring->tail <= com_ring_size, "a ring's tail in bounds");
    }
}

bool ended_by_the_program(const pc::Machine& machine) {
    const auto& log = machine.service_log();
    return !log.empty() && log.back().interrupt == dos::function_int &&
           (log.back().ax >> 8) == dos::terminate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    Timeline timeline = read_timeline(input);

    // The program's globals as they are at load, as each run on DOS finds them.
    test_support::reset_driver_state();
    attempt_count = 0;
    last_key = 0;
    multitasker_kind = multitasker_unknown;

    pc::MachineConfig config;
    config.args = arguments[timeline.machine_choice & argument_mask];
    config.multitasker =
        multitaskers[(timeline.machine_choice >> multitasker_shift) & multitasker_mask];
    config.start_hundredths = timeline.start_hundredths;
    // TRELLMOD_FUZZ_SHOW set: what the program writes goes to stderr, to see what a run did.
    static const bool show = std::getenv("TRELLMOD_FUZZ_SHOW") != nullptr;
    config.stdout_writer = [](const std::uint8_t* text, std::size_t count) {
        if (show) {
            std::fwrite(text, 1, count, stderr);
        }
        return static_cast<long>(count);
    };
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    machine.attach_line(com1, std::move(timeline.line));
    machine.keyboard().script(timeline.keys);
    for (base::Nanos at : timeline.breaks) {
        machine.clock().schedule_at(at, [&machine] { machine.keyboard().ctrl_break(); });
    }
    const FarPtr vector_before = machine.vector(com1_vector);
    const std::uint8_t lcr_before = machine.uart(com1).read(uart::lcr);
    const std::uint8_t mcr_before = machine.uart(com1).read(uart::mcr);
    const std::uint8_t ier_before = machine.uart(com1).read(uart::ier);

    const base::Nanos deadline = timeline.end + longest_run_after_input;
    std::uint64_t touches = 0;
    machine.on_touch = [&](std::uint64_t) {
        fuzz::check(++touches < most_touches, "the run ends within a bounded number of steps");
        fuzz::check(machine.clock().now() <= deadline, "the run ends within a bounded time");
        check_rings();
    };
    machine.on_terminate = [](std::uint8_t code) { throw RunEnded{code}; };

    io_result();  // no error left pending from the run before
    // Called through a plain function pointer: the program never returns, but its ending
    // comes back here as an exception, and what follows must not be taken for dead code.
    void (*const program)() = program_main;
    try {
        program();
    } catch (const RunEnded& ended) {
        if (show) {
            std::fprintf(stderr, "\n[exit code %d after %lld ms]\n", ended.exit_code,
                         static_cast<long long>(machine.clock().now() / base::nanos_per_ms));
        }
    }
    machine.on_touch = nullptr;
    check_rings();
    if (ended_by_the_program(machine)) {
        pc::Uart8250& uart = machine.uart(com1);
        fuzz::check(machine.vector(com1_vector) == vector_before, "the vector is given back");
        fuzz::check(machine.pic().mask() == config.pic_mask, "the 8259's mask is given back");
        fuzz::check(uart.read(uart::lcr) == lcr_before, "LCR is given back");
        // DTR and RTS are left as the setup last set them; the other outputs go back.
        const std::uint8_t outputs = uart::mcr_bits::dtr | uart::mcr_bits::rts;
        fuzz::check((uart.read(uart::mcr) & ~outputs) == (mcr_before & ~outputs),
                    "MCR is given back");
        fuzz::check(uart.read(uart::ier) == ier_before, "IER is given back");
    }
    return 0;
}
