/*
 * Wires a fresh software PC to a recorded line and steps its virtual time. The constructor resets
 * the driver's globals first, then builds the machine, attaches the line and enters the machine's
 * scope. After that a test queues input through the line and calls run_for to let time pass.
 */
#include "support/com_bench.h"

#include "door/door.h"
#include "platform/pc/uart8250.h"
#include "platform/uart_regs.h"
#include "serial/com.h"

namespace test_support {

RecordingLine::RecordingLine()
    : status_(uart::msr_bits::cts | uart::msr_bits::dsr | uart::msr_bits::dcd) {}

void RecordingLine::attach(base::LineReceiver& receiver, base::Clock& /*clock*/) {
    receiver_ = &receiver;
}

bool RecordingLine::transmit(std::uint8_t byte) {
    sent.push_back(byte);
    return true;
}

void RecordingLine::set_control(std::uint8_t mcr_lines) {
    control.push_back(mcr_lines);
}

// Needs attach to have run first: receiver_ is null until then, and set_status depends on it too.
void RecordingLine::send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) {
        receiver_->line_receive(byte);
    }
}

void RecordingLine::send(const std::string& text) {
    send(std::vector<std::uint8_t>(text.begin(), text.end()));
}

void RecordingLine::set_status(std::uint8_t msr_lines) {
    status_ = msr_lines;
    receiver_->line_status(msr_lines);
}

String255 str(const std::string& text) {
    String255 s;
    s.assign(StrView(text.data(), static_cast<uint16_t>(text.size())));
    return s;
}

void reset_driver_state() {
    com_base = com_no_port;
    com_saved_vector = nil_far_ptr;
    com_xoff_char = com_default_xoff;
    com_cts_handshake = false;
    com_strip_parity = false;
    com_local = true;
    com_tx_guard = false;
    com_tx_busy = false;
    com_xoff_received = false;
    com_init();
    door.abort_count = 0;
    door.stacked_keys.clear();
}

ComBench::ComBench(pc::MachineConfig config) {
    reset_driver_state();
    // A writer supplied by the caller is kept, and stdout_text is then not filled from here.
    if (!config.stdout_writer) {
        config.stdout_writer = [this](const std::uint8_t* data,
                                      std::size_t count) -> base::Result<std::size_t> {
            stdout_text.append(reinterpret_cast<const char*>(data), count);
            return count;
        };
    }
    machine_ = std::make_unique<pc::Machine>(std::move(config));
    auto recorder = std::make_unique<RecordingLine>();
    // The machine takes ownership of the line in attach_line, so line_ is a plain pointer kept
    // beforehand, valid only while the machine keeps the line.
    line_ = recorder.get();
    machine_->attach_line(0, std::move(recorder));
    scope_ = std::make_unique<pc::MachineScope>(*machine_);
}

void ComBench::run_for(base::Nanos duration) {
    // The target is fixed once; the clock then moves from event to event, with a touch after each
    // step so that interrupts come in at their own times and not all at the end.
    const base::Nanos target = clock().now() + duration;
    while (clock().now() < target) {
        clock().advance_to_next_event(target);
        machine_->touch();
    }
}

base::Nanos ComBench::character_time() {
    return machine_->uart(0).character_time();
}

void ComBench::open_com1() {
    com_local = false;
    com_open(0);
}

}  // namespace test_support
