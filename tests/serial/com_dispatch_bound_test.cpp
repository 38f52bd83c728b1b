// The serial interrupt handler always returns: a UART whose IIR keeps reporting a cause costs
// a bounded number of passes, the end of interrupt is still sent, causes the driver never
// enables are cleared by the read that clears them, and a flood at the top speed loses
// nothing to the bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "platform/pc/uart8250.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "support/com_bench.h"

namespace {

using test_support::ComBench;
using test_support::str;
namespace msr = uart::msr_bits;

constexpr std::uint8_t stuck_byte = 'Z';
constexpr std::uint8_t com1_irq_bit = 1 << uart::com1.irq;

// A handler that never returns would hang the test; far more bus accesses than any bounded
// interrupt makes end it with a message instead.
constexpr std::uint64_t runaway_touches = 100'000;

// Counts the bus accesses made from the moment it is made, and ends a runaway handler.
struct TouchCounter {
    explicit TouchCounter(ComBench& bench) {
        bench.machine().on_touch = [this](std::uint64_t) {
            if (++touches > runaway_touches) {
                std::fprintf(stderr, "the serial handler did not return\n");
                std::abort();
            }
        };
    }
    std::uint64_t touches = 0;
};

const pc::StuckCause stuck_causes[] = {
    pc::StuckCause::modem_status,
    pc::StuckCause::line_status,
    pc::StuckCause::data_ready,
};

TEST(ComDispatchBound, APinnedCauseEndsTheInterruptAndTheNextOneCarriesOn) {
    for (pc::StuckCause stuck : stuck_causes) {
        SCOPED_TRACE(static_cast<int>(stuck));
        ComBench bench;
        bench.open_com1();
        bench.run_for(base::nanos_per_ms);
        pc::Uart8250& uart = bench.machine().uart(0);
        uart.line_receive(stuck_byte);  // what RBR holds while DR is pinned
        bench.run_for(2 * bench.character_time());
        ASSERT_EQ(com_read_char(), stuck_byte);

        TouchCounter counter(bench);
        uart.set_stuck_cause(stuck);
        bench.run_for(base::nanos_per_ms);

        // Each pass reads IIR and one more register; the EOI and the entry add a few.
        EXPECT_LE(counter.touches, 4u * com_isr_pass_limit);
        EXPECT_EQ(bench.machine().pic().in_service() & com1_irq_bit, 0) << "no EOI";
        EXPECT_TRUE(bench.machine().interrupt_flag());
        if (stuck == pc::StuckCause::data_ready) {
            EXPECT_EQ(com_rx_ring.count, com_isr_pass_limit);  // one byte a pass
            while (com_char_ready()) {
                com_read_char();
            }
        }

        // Once the port behaves, the next byte's interrupt is served as always.
        uart.set_stuck_cause(pc::StuckCause::none);
        bench.line().send("ok");
        bench.run_for(3 * bench.character_time());
        EXPECT_EQ(com_read_char(), 'o');
        EXPECT_EQ(com_read_char(), 'k');
    }
}

TEST(ComDispatchBound, APinnedCauseDuringAKickOrAPauseLetsTheMainProgramGoOn) {
    for (pc::StuckCause stuck : stuck_causes) {
        SCOPED_TRACE(static_cast<int>(stuck));
        ComBench bench;
        bench.open_com1();
        bench.run_for(base::nanos_per_ms);
        TouchCounter runaway(bench);

        // The cause appears while the main program holds interrupts off around a kick; the
        // interrupt is taken when the kick lets them in again.
        platform::interrupts_disable();
        bench.machine().uart(0).set_stuck_cause(stuck);
        com_send(str("AT\r"));
        EXPECT_TRUE(bench.machine().interrupt_flag());
        EXPECT_EQ(bench.machine().pic().in_service() & com1_irq_bit, 0);

        // A paused sender is kicked by polling the receiver, itself pinned here.
        com_xoff_received = true;
        com_kick();
        EXPECT_TRUE(bench.machine().interrupt_flag());

        // The kick still leaves interrupts on afterwards: the handler gave back the
        // exclusive state it found.
        bench.machine().uart(0).set_stuck_cause(pc::StuckCause::none);
        com_xoff_received = false;
        com_send(str("x"));
        bench.run_for(10 * bench.character_time());
        EXPECT_TRUE(bench.machine().interrupt_flag());
        ASSERT_FALSE(bench.line().sent.empty());
        EXPECT_EQ(bench.line().sent.back(), 'x');
    }
}

TEST(ComDispatchBound, CausesTheDriverNeverEnablesAreClearedByTheirRead) {
    ComBench bench;
    bench.open_com1();
    bench.run_for(base::nanos_per_ms);
    pc::Uart8250& uart = bench.machine().uart(0);
    // Another program's setting, or a clone that ignores IER: every cause is reported.
    platform::port_out(com_base + uart::ier, uart::ier_bits::all);
    TouchCounter runaway(bench);

    // Modem status: a CTS change is served by reading MSR, which clears the delta.
    bench.line().set_status(msr::dsr | msr::dcd);
    bench.run_for(base::nanos_per_ms);
    EXPECT_FALSE(uart.irq_level());
    EXPECT_EQ(uart.read(uart::msr) & msr::any_delta, 0);

    // Line status: an overrun while interrupts are off is cleared by reading LSR, and the
    // byte that overran is still taken.
    platform::interrupts_disable();
    bench.line().send("ab");
    bench.run_for(3 * bench.character_time());
    platform::interrupts_enable();
    EXPECT_FALSE(uart.irq_level());
    EXPECT_EQ(uart.read(uart::lsr) & uart::lsr_bits::oe, 0);
    EXPECT_EQ(com_read_char(), 'b');
}

TEST(ComDispatchBound, AFloodBothWaysAtTheTopSpeedLosesNothing) {
    pc::MachineConfig config;
    config.com_divisor = 1;  // 115200 bps
    ComBench bench(config);
    bench.open_com1();
    bench.run_for(base::nanos_per_ms);
    TouchCounter runaway(bench);

    std::vector<std::uint8_t> incoming(com_ring_size - 100);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        incoming[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    const std::string outgoing(200, 'q');
    bench.line().send(incoming);
    com_send(str(outgoing));
    bench.run_for(static_cast<base::Nanos>(incoming.size() + 10) * bench.character_time());

    std::vector<std::uint8_t> received;
    while (com_char_ready()) {
        received.push_back(com_read_char());
    }
    EXPECT_EQ(received, incoming);
    EXPECT_EQ(std::string(bench.line().sent.begin(), bench.line().sent.end()), outgoing);
}

}  // namespace
