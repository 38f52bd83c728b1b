// The software PC: the processor (processor.h), clock, 8259, two 8250 UARTs on the I/O bus
// (port_bus.h), BIOS text screen and keyboard, heap, the DOS state (dos_state.h), the service
// log (service_log.h) and, in real mode, the look at the host (host_poller.h). The machine
// wires these parts together and runs the program's touches and idle points; the platform
// services of platform/*.h are implemented on the current machine.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/line.h"
#include "base/result.h"
#include "platform/dos.h"
#include "platform/far_ptr.h"
#include "platform/hardware.h"
#include "platform/outcome.h"
#include "platform/pc/dos_state.h"
#include "platform/pc/host_poller.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/processor.h"
#include "platform/pc/service_log.h"
#include "platform/uart_regs.h"

namespace pc {

class Uart8250;
class TextScreen;
class Keyboard;
class HeapArena;

enum class MultitaskerKind { none, desqview, doubledos };

// Where DOS handle 1 goes when standard output is not the console: the count written, or a
// failure whose system error (errno) tells DOS's error code.
using StdoutWriter =
    std::function<base::Result<std::size_t>(const std::uint8_t* data, std::size_t count)>;

// The default StdoutWriter: the host's standard output.
base::Result<std::size_t> write_host_stdout(const std::uint8_t* data, std::size_t count);

// The BIOS timer: 65536 counts of the 1.193182 MHz timer chip, about 54.925 ms.
constexpr std::int64_t timer_ticks_numerator = 65536;
constexpr std::int64_t timer_hz = 1193182;
// The serial ports' speed as the program finds them unless the user asks otherwise.
constexpr std::uint32_t default_com_bps = 19200;

struct MachineConfig {
    base::ClockMode clock = base::ClockMode::virtual_time;
    // Time of day at power-on in hundredths since midnight; unset: the host's local time.
    std::optional<std::int32_t> start_hundredths;
    std::vector<std::string> args;         // the DOS command line's words
    std::vector<std::string> environment;  // NAME=value strings
    // The heap's size in bytes; before the first allocation heap_max_avail() returns exactly it.
    std::uint32_t heap_bytes = 32 * 1024;
    MultitaskerKind multitasker = MultitaskerKind::none;
    // Standard output is a character device (the console): DOS writes go to the screen.
    bool stdout_is_console = false;
    // Standard input is the console (device information on handle 0).
    bool stdin_is_console = false;
    StdoutWriter stdout_writer;  // used when stdout_is_console is false; unset: host fd 1
    std::uint16_t com_divisor = uart::divisor_base / default_com_bps;
    std::uint8_t com_lcr = uart::lcr_bits::wlen8;  // 8N1
    // The 8259's mask as the BIOS leaves it: timer, keyboard and the cascade open, the serial
    // ports' IRQ 3 and 4 masked until a driver opens them.
    std::uint8_t pic_mask = Pic8259::default_bios_mask;
    // Where the screen's cursor starts (the host passes where its terminal cursor stands).
    std::uint8_t cursor_row = 0;
    std::uint8_t cursor_column = 0;
};

class Machine {
  public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    base::Clock& clock() { return *clock_; }
    Pic8259& pic() { return *pic_; }
    Uart8250& uart(int com_index);  // an index into uart::com_ports: 0 = COM1, 1 = COM2
    TextScreen& screen() { return *screen_; }
    Keyboard& keyboard() { return *keyboard_; }
    HeapArena& heap() { return *heap_; }

    // Wires a backend to a port. Its open() is called at the program's first access to the
    // port's registers; a failure message there ends the run (stderr, exit code 1).
    void attach_line(int com_index, std::unique_ptr<base::LineBackend> line);
    base::LineBackend* line(int com_index) const;

    // --- Used by the platform services ---

    // Every service call and port access starts here: real-time events and host I/O are
    // taken in, signals acted on, and a pending hardware interrupt is delivered through the
    // program's vector when the interrupt flag is set. The program touches the machine a dozen
    // times for every byte it takes, so the usual course (nothing due, nothing caught, no
    // request) is inline.
    void touch() {
        ++touches_;
        clock_->run_due();
        if (clock_->mode() == base::ClockMode::real_time) {
            look_at_host();
        }
        if (check_host_signals && (host_signal_flag == nullptr || *host_signal_flag != 0)) {
            check_host_signals();
        }
        if (on_touch) {
            report_touch();
        }
        deliver_interrupts();
    }
    // The program is polling and has nothing to do: the clock moves on to the next event
    // (real mode: the host sleeps until then, or until a watched descriptor is readable),
    // what is due runs and pending interrupts are delivered.
    void idle();

    bool interrupt_flag() const { return cpu_.interrupt_flag(); }
    // Setting the flag lets a pending interrupt in at once. Every STI and CLI asks, so it is
    // inline.
    void set_interrupt_flag(bool enabled) {
        cpu_.set_interrupt_flag(enabled);
        if (enabled) {
            deliver_interrupts();
        }
    }

    FarPtr vector(std::uint8_t number) const { return cpu_.vector(number); }
    void set_vector(std::uint8_t number, FarPtr handler) { cpu_.set_vector(number, handler); }
    FarPtr register_entry(platform::InterruptBody body) { return cpu_.register_entry(body); }
    platform::InterruptBody entry_body(FarPtr address) const { return cpu_.entry_body(address); }

    // IN and OUT: the bus decodes the port; the first access to a serial port opens its line.
    // The program's driver makes several for every byte, so they are inline.
    std::uint8_t port_in(std::uint16_t port) {
        touch();
        const PortBus::Decoded decoded = PortBus::decode(port);
        if (decoded.chip == PortBus::Decoded::Chip::uart) {
            open_line_once(decoded.com_index);
        }
        return bus_.read(port, decoded);
    }
    void port_out(std::uint16_t port, std::uint8_t value) {
        touch();
        const PortBus::Decoded decoded = PortBus::decode(port);
        if (decoded.chip == PortBus::Decoded::Chip::uart) {
            open_line_once(decoded.com_index);
        }
        bus_.write(port, decoded, value);
        // A byte for the UART, an end of interrupt or an unmasking lets a waiting request in
        // right after the OUT.
        deliver_interrupts();
    }

    void log_service(const ServiceCall& call) { service_log_.add(call); }
    const std::vector<ServiceCall>& service_log() const { return service_log_.calls(); }
    void clear_service_log() { service_log_.clear(); }
    void set_service_logging(bool enabled) { service_log_.set_enabled(enabled); }

    std::int32_t dos_time_hundredths() const;
    const std::string& command_tail() const { return dos_.command_tail(); }
    const std::string& environment_block() const { return dos_.environment_block(); }
    const std::vector<std::string>& environment_left_out() const {
        return dos_.environment_left_out();
    }
    void set_environment_block(std::string bytes) { dos_.set_environment_block(std::move(bytes)); }

    // DOS handle 1 output: to the screen when it is the console, else to the writer. Other
    // handles are not open for writing. Returns 0 and the count written, or a DOS error code.
    std::uint16_t write_handle(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count,
                               std::uint16_t& written);

    // INT 21h AH=25h on vector 23h: the program's Ctrl-Break handler.
    void set_break_handler(platform::BreakHandler handler);
    // What DOS does when it notices Ctrl-Break: the program's handler, else exit code 255.
    void ctrl_break_noticed();

    // Ends the run as DOS's terminate does: on_terminate, else flush and exit.
    [[noreturn]] void terminate(std::uint8_t exit_code);
    // Ends the run from the machine's side (a line that cannot open, a key that can never
    // come): the sentence goes to stderr after the program's name, then the run ends as
    // terminate does.
    [[noreturn]] void fail_run(const std::string& message, int exit_code);

    // Real mode: a host descriptor to wait on at idle points; on_readable runs when it has
    // input. Line backends' poll_fd() are watched without being added here.
    void watch_fd(int fd, std::function<void()> on_readable) {
        host_.watch(fd, std::move(on_readable));
    }

    // Hooks for the host and for tests.
    std::function<void()> on_idle;                   // e.g. render the screen
    std::function<void(std::uint64_t)> on_touch;     // called with the touch's sequence number
    std::function<void(std::uint8_t)> on_terminate;  // default: host clean-up and exit
    std::function<void()> on_bell;                   // BEL reached the console
    std::function<void()> on_key_taken;              // the program read a key (INT 16h)
    std::function<void()> check_host_signals;        // the host acts on caught signals here
    // When set, check_host_signals runs only while the flag it points to is not 0 (the
    // host's record of a caught signal).
    const volatile std::sig_atomic_t* host_signal_flag = nullptr;
    std::function<void(platform::Ending)> on_ending;      // the program reached one of its endings
    std::function<void(int)> on_reset_cycle;              // the program begins this reset cycle
    std::function<void(std::string_view)> on_modem_line;  // the modem's last complete line
    std::function<void(std::uint8_t)> on_ring_full;       // the driver dropped a received byte
    // fail_run's sentence, for a host that says it itself at the run's end; unset: fail_run
    // says it on stderr at once.
    std::function<void(const std::string&)> on_failure;

  private:
    // Every touch, port write and STI asks; the usual answer (nothing to deliver) is inline.
    void deliver_interrupts() {
        if (cpu_.interrupt_flag() && pic_->interrupt_pending()) {
            deliver_pending_interrupts();
        }
    }
    void deliver_pending_interrupts();
    // The hook's call stays out of line: the inline touch then keeps nothing on the stack.
    void report_touch();
    void open_line_once(int com_index) {
        if (!line_opened_[static_cast<std::size_t>(com_index)]) {
            open_line(com_index);
        }
    }
    void open_line(int com_index);
    void schedule_timer_tick();
    void poll_host(base::Nanos timeout);
    // Real mode: host descriptors are looked at between idle points, every millisecond.
    void look_at_host();

    MachineConfig config_;
    std::unique_ptr<base::Clock> clock_;
    std::unique_ptr<Pic8259> pic_;
    // A UART's IRQ line, wired to its input of the 8259.
    struct IrqWire {
        Pic8259* pic;
        std::uint8_t irq;
        void drive(bool level) const { pic->set_line(irq, level); }
    };
    std::array<IrqWire, uart::com_port_count> irq_wires_{};
    std::array<std::unique_ptr<Uart8250>, uart::com_port_count> uarts_;
    std::array<std::unique_ptr<base::LineBackend>, uart::com_port_count> lines_;
    std::array<bool, uart::com_port_count> line_opened_{};
    std::unique_ptr<TextScreen> screen_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<HeapArena> heap_;
    Processor cpu_;
    PortBus bus_;
    DosState dos_;
    ServiceLog service_log_;
    HostPoller host_;
    std::uint64_t timer_ticks_ = 0;
    std::uint64_t touches_ = 0;
    // The span of clock times that show the tick count the clock last showed, and DOS's time
    // of day then.
    struct TickSpan {
        base::Nanos from;
        base::Nanos until;
        std::int32_t hundredths;
    };
    mutable TickSpan tick_span_{0, 0, 0};
};

// The machine that the platform services act on; every service asks, so the look is inline.
// Set by MachineScope alone.
inline Machine* current_machine_pointer = nullptr;
[[noreturn]] void no_current_machine();
inline Machine& current_machine() {
    if (current_machine_pointer == nullptr) {
        no_current_machine();
    }
    return *current_machine_pointer;
}

// Makes a machine current for the lifetime of the scope.
class MachineScope {
  public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

  private:
    Machine* previous_;
};

}  // namespace pc
