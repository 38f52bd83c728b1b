// The software PC: processor interrupt flag and vector table, clock, 8259, two 8250 UARTs,
// BIOS text screen and keyboard, and the DOS state (handles, time, command tail, environment,
// heap). The platform services of platform/*.h are implemented on the current machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/far_ptr.h"
#include "platform/hardware.h"
#include "platform/pc/clock.h"
#include "platform/pc/line.h"

namespace pc {

class Pic8259;
class Uart8250;
class TextScreen;
class Keyboard;
class Heap;

enum class MultitaskerKind { none, desqview, doubledos };

// One software interrupt that the program issued, with the registers it passed.
struct ServiceCall {
    std::uint8_t interrupt;
    std::uint16_t ax, bx, cx, dx;
};

// Where DOS handle 1 goes when standard output is not the console. Returns the count
// written, or -errno.
using StdoutWriter = std::function<long(const std::uint8_t* data, std::size_t count)>;

struct MachineConfig {
    ClockMode clock = ClockMode::virtual_time;
    // Time of day at power-on in hundredths since midnight; unset: the host's local time.
    std::optional<std::int32_t> start_hundredths;
    std::vector<std::string> args;         // the DOS command line's words
    std::vector<std::string> environment;  // NAME=value strings
    std::uint32_t heap_bytes = 0x8000;
    MultitaskerKind multitasker = MultitaskerKind::none;
    // Standard output is a character device (the console): DOS writes go to the screen.
    bool stdout_is_console = false;
    StdoutWriter stdout_writer;  // used when stdout_is_console is false; unset: host fd 1
    std::uint16_t com_divisor = 6;  // 19200 bps
    std::uint8_t com_lcr = 0x03;    // 8N1
};

class Machine {
public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    Clock& clock() { return *clock_; }
    Pic8259& pic() { return *pic_; }
    Uart8250& uart(int com_index);  // 0 = COM1 (3F8h, IRQ 4), 1 = COM2 (2F8h, IRQ 3)
    TextScreen& screen() { return *screen_; }
    Keyboard& keyboard() { return *keyboard_; }
    Heap& heap() { return *heap_; }

    void attach_line(int com_index, std::unique_ptr<LineBackend> line);

    // --- Used by the platform services ---

    // Every service call and port access starts here: real-time events and host I/O are
    // taken in, signals acted on, and a pending hardware interrupt is delivered through the
    // program's vector when the interrupt flag is set.
    void touch();
    // The program is polling and has nothing to do: the clock moves on to the next event.
    void idle();

    bool interrupt_flag() const { return interrupt_flag_; }
    void set_interrupt_flag(bool enabled);

    FarPtr vector(std::uint8_t number) const { return vectors_[number]; }
    void set_vector(std::uint8_t number, FarPtr handler) { vectors_[number] = handler; }
    FarPtr register_entry(platform::InterruptBody body);

    std::uint8_t port_in(std::uint16_t port);
    void port_out(std::uint16_t port, std::uint8_t value);

    void log_service(const ServiceCall& call) { service_log_.push_back(call); }
    const std::vector<ServiceCall>& service_log() const { return service_log_; }

    // Hooks for the host and for tests.
    std::function<void()> on_idle;                   // e.g. render the screen
    std::function<void(std::uint64_t)> on_touch;     // called with the touch's sequence number
    std::function<void(std::uint8_t)> on_terminate;  // default: host clean-up and exit
    std::function<void()> on_bell;                   // BEL reached the console

private:
    void deliver_interrupts();

    MachineConfig config_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Pic8259> pic_;
    std::array<std::unique_ptr<Uart8250>, 2> uarts_;
    std::array<std::unique_ptr<LineBackend>, 2> lines_;
    std::unique_ptr<TextScreen> screen_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Heap> heap_;
    std::array<FarPtr, 256> vectors_{};
    std::vector<platform::InterruptBody> entries_;
    std::vector<ServiceCall> service_log_;
    bool interrupt_flag_ = true;
    std::uint64_t touches_ = 0;
};

// The machine that the platform services act on.
Machine& current_machine();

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
