#include "platform/pc/machine.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/program_name.h"
#include "platform/day_clock.h"
#include "platform/pc/environment_block.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/text_screen.h"
#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/service_numbers.h"
#include "platform/uart_regs.h"

namespace pc {
namespace {

// In real mode an idle point sleeps at most one timer tick.
constexpr base::Nanos longest_idle_sleep = 55 * base::nanos_per_ms;
constexpr base::Nanos nanos_per_hundredth =
    base::nanos_per_second / day_clock::hundredths_per_second;

// The clock time at which timer tick n happens (rounded up, so that reading the clock at that
// instant already counts the tick).
base::Nanos tick_time(std::uint64_t tick) {
    __int128 scaled = static_cast<__int128>(tick) * timer_ticks_numerator * base::nanos_per_second;
    return static_cast<base::Nanos>((scaled + timer_hz - 1) / timer_hz);
}

std::uint64_t ticks_at(base::Nanos time) {
    __int128 scaled = static_cast<__int128>(time) * timer_hz;
    return static_cast<std::uint64_t>(scaled / (timer_ticks_numerator * base::nanos_per_second));
}

std::int32_t host_local_hundredths() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return day_clock::hundredths_of(local.tm_hour, local.tm_min, local.tm_sec,
                                    static_cast<std::int32_t>(now.tv_nsec / nanos_per_hundredth));
}

}  // namespace

base::Result<std::size_t> write_host_stdout(const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(STDOUT_FILENO, data + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (done > 0) {
                return done;
            }
            const int cause = errno;
            return base::fail(std::string("cannot write standard output: ") + std::strerror(cause),
                              cause);
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      clock_(std::make_unique<base::Clock>(config_.clock)),
      pic_(std::make_unique<Pic8259>()),
      screen_(std::make_unique<TextScreen>(config_.cursor_row, config_.cursor_column)),
      keyboard_(std::make_unique<Keyboard>(*clock_)),
      heap_(std::make_unique<HeapArena>(config_.heap_bytes)),
      bus_(*pic_, uarts_),
      dos_(config_.args, config_.environment,
           config_.start_hundredths.value_or(host_local_hundredths())) {
    pic_->reset();
    pic_->write(pic::mask_port, config_.pic_mask);
    for (std::size_t i = 0; i < uarts_.size(); ++i) {
        irq_wires_[i] = IrqWire{pic_.get(), uart::com_ports[i].irq};
        uarts_[i] =
            std::make_unique<Uart8250>(*clock_, IrqOutput::to<&IrqWire::drive>(irq_wires_[i]));
        uarts_[i]->reset(config_.com_divisor, config_.com_lcr);
    }
    screen_->on_bell = [this] {
        if (on_bell) {
            on_bell();
        }
    };
    schedule_timer_tick();
}

Machine::~Machine() {
    if (current_machine_pointer == this) {
        current_machine_pointer = nullptr;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i] && line_opened_[i]) {
            lines_[i]->close();
        }
    }
    // The UARTs go before their backends and the keyboard's events before the clock.
    for (auto& port : uarts_) {
        port.reset();
    }
    for (auto& backend : lines_) {
        backend.reset();
    }
    keyboard_.reset();
}

Uart8250& Machine::uart(int com_index) {
    return *uarts_.at(static_cast<std::size_t>(com_index));
}

void Machine::attach_line(int com_index, std::unique_ptr<base::LineBackend> line) {
    auto i = static_cast<std::size_t>(com_index);
    uarts_.at(i)->connect(nullptr);
    if (lines_[i] && line_opened_[i]) {
        lines_[i]->close();
    }
    lines_[i] = std::move(line);
    line_opened_[i] = false;
    if (!lines_[i]) {
        return;
    }
    lines_[i]->attach(*uarts_[i], *clock_);
    uarts_[i]->connect(lines_[i].get());
}

base::LineBackend* Machine::line(int com_index) const {
    return lines_.at(static_cast<std::size_t>(com_index)).get();
}

void Machine::open_line(int com_index) {
    auto i = static_cast<std::size_t>(com_index);
    if (!lines_[i]) {
        return;
    }
    line_opened_[i] = true;
    const base::Status opened = lines_[i]->open();
    if (!opened.ok()) {
        fail_run(opened.error(), 1);
    }
}

void Machine::schedule_timer_tick() {
    clock_->schedule_at(tick_time(timer_ticks_ + 1), [this] {
        ++timer_ticks_;
        schedule_timer_tick();
    });
}

void Machine::look_at_host() {
    if (host_.due(clock_->now())) {
        poll_host(0);
        clock_->run_due();
    }
}

void Machine::idle() {
    if (clock_->mode() == base::ClockMode::virtual_time) {
        clock_->advance_to_next_event();
    } else {
        const base::Nanos wait =
            clock_->advance_to_next_event(longest_idle_sleep).value_or(longest_idle_sleep);
        poll_host(wait);
        clock_->run_due();
    }
    if (on_idle) {
        on_idle();
    }
    touch();
}

void Machine::poll_host(base::Nanos timeout) {
    host_.poll(clock_->now(), timeout, lines_, uarts_);
}

// Kept out of line even here, where the touch of idle() would take it in.
[[gnu::noinline]] void Machine::report_touch() {
    on_touch(touches_);
}

void Machine::deliver_pending_interrupts() {
    while (cpu_.interrupt_flag() && pic_->interrupt_pending()) {
        auto vector_number = pic_->acknowledge();
        if (!vector_number) {
            break;
        }
        platform::InterruptBody body = entry_body(vector(*vector_number));
        if (body == nullptr) {
            // The BIOS's default handler for a stray IRQ only ends the interrupt.
            pic_->write(pic::command_port, pic::eoi);
            continue;
        }
        // The processor clears IF on entry; IRET restores the flags, IF set as it was.
        cpu_.set_interrupt_flag(false);
        body();
        cpu_.set_interrupt_flag(true);
    }
}

std::int32_t Machine::dos_time_hundredths() const {
    // The program reads the time far more often than the tick count changes: the count is
    // worked out again only when the clock has left the last one's span.
    const base::Nanos now = clock_->now();
    if (now < tick_span_.from || now >= tick_span_.until) {
        const std::uint64_t tick = ticks_at(now);
        tick_span_ = TickSpan{tick_time(tick), tick_time(tick + 1), dos_.time_hundredths(tick)};
    }
    return tick_span_.hundredths;
}

std::uint16_t Machine::write_handle(std::uint16_t handle, const std::uint8_t* data,
                                    std::uint16_t count, std::uint16_t& written) {
    written = 0;
    if (handle != dos::stdout_handle) {
        return dos::error_invalid_handle;
    }
    // DOS looks for Ctrl-Break before it writes to a device or file.
    if (keyboard_->take_break_flag()) {
        ctrl_break_noticed();
    }
    if (config_.stdout_is_console) {
        for (std::uint16_t i = 0; i < count; ++i) {
            screen_->teletype(data[i]);
        }
        written = count;
        return 0;
    }
    const base::Result<std::size_t> result =
        config_.stdout_writer ? config_.stdout_writer(data, count) : write_host_stdout(data, count);
    if (result.ok()) {
        written = static_cast<std::uint16_t>(result.value() > count ? count : result.value());
        return 0;
    }
    switch (result.system_error()) {
        case EBADF:
            return dos::error_invalid_handle;
        case EACCES:
        case EPERM:
            return dos::error_access_denied;
        default:
            // A full disk, and any other failure, shows as a short write, as DOS reports it.
            return 0;
    }
}

void Machine::set_break_handler(platform::BreakHandler handler) {
    set_vector(dos::ctrl_c_int, register_entry(handler));
}

void Machine::ctrl_break_noticed() {
    platform::BreakHandler handler = entry_body(vector(dos::ctrl_c_int));
    if (handler != nullptr) {
        handler();
        return;  // a handler that returns lets DOS go on with the call
    }
    // DOS's own Ctrl-Break handling ends the program.
    terminate(dos::ctrl_break_exit_code);
}

void Machine::terminate(std::uint8_t exit_code) {
    if (on_terminate) {
        on_terminate(exit_code);
    }
    std::fflush(nullptr);
    std::exit(exit_code);
}

void Machine::fail_run(const std::string& message, int exit_code) {
    if (on_failure) {
        on_failure(message);
    } else {
        std::fprintf(stderr, "%s\n", base::program_message(message).c_str());
        std::fflush(stderr);
    }
    terminate(static_cast<std::uint8_t>(exit_code));
}

void no_current_machine() {
    std::fprintf(stderr, "%s: a platform service was called with no machine running\n",
                 base::program_name());
    std::abort();
}

MachineScope::MachineScope(Machine& machine) : previous_(current_machine_pointer) {
    current_machine_pointer = &machine;
}

MachineScope::~MachineScope() {
    current_machine_pointer = previous_;
}

}  // namespace pc
