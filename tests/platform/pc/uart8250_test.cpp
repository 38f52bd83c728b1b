#include "platform/pc/uart8250.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/uart_regs.h"

namespace {

using namespace uart;
using base::Nanos;

// The far end of the line: records what the UART hands it.
struct TestLine : base::LineBackend {
    base::LineReceiver* receiver = nullptr;
    base::Clock* clock = nullptr;
    std::vector<std::pair<Nanos, std::uint8_t>> sent;  // (time taken, byte)
    std::vector<std::uint8_t> controls;
    std::vector<base::LineFormat> formats;
    bool accepting = true;
    std::uint8_t status = msr_bits::cts | msr_bits::dsr;

    void attach(base::LineReceiver& r, base::Clock& c) override {
        receiver = &r;
        clock = &c;
    }
    bool transmit(std::uint8_t byte) override {
        if (!accepting) return false;
        sent.emplace_back(clock->now(), byte);
        return true;
    }
    void set_control(std::uint8_t lines) override { controls.push_back(lines); }
    void set_format(const base::LineFormat& f) override { formats.push_back(f); }
    std::uint8_t initial_status() const override { return status; }
};

class Uart8250Test : public ::testing::Test {
  protected:
    Uart8250Test() {
        line.attach(port, clock);
        port.connect(&line);
    }

    // The driver's set-up: interrupts through OUT2, DTR and RTS on.
    void open_port(std::uint8_t interrupts) {
        port.write(mcr, mcr_bits::dtr | mcr_bits::rts | mcr_bits::out2);
        port.write(ier, interrupts);
    }

    void irq_changed(bool level) {
        irq = level;
        ++irq_reports;
    }

    base::Clock clock{base::ClockMode::virtual_time};
    bool irq = false;
    int irq_reports = 0;
    pc::Uart8250 port{clock, pc::IrqOutput::to<&Uart8250Test::irq_changed>(*this)};
    TestLine line;
    // 19200 bps 8N1: ten bits of 6/115200 s, in whole nanoseconds.
    const Nanos char_time = 520'833;
};

TEST_F(Uart8250Test, EnablingTheThreInterruptWithThrEmptyRaisesItAndReadingIirClearsIt) {
    open_port(ier_bits::thri);
    EXPECT_TRUE(irq);
    EXPECT_EQ(port.read(iir), iir_bits::thri);
    EXPECT_FALSE(irq);
    EXPECT_EQ(port.read(iir), iir_bits::no_int) << "the THRE cause is gone after one read";
    port.write(ier, ier_bits::thri);  // still enabled: no new cause
    EXPECT_EQ(port.read(iir), iir_bits::no_int);
    port.write(ier, 0);
    port.write(ier, ier_bits::thri);
    EXPECT_EQ(port.read(iir), iir_bits::thri) << "enabled again while THR is empty";
}

TEST_F(Uart8250Test, HoldingAndShiftRegistersSendTwoBytesBackToBack) {
    open_port(ier_bits::thri);
    ASSERT_EQ(port.read(iir), iir_bits::thri);

    port.write(thr, 'A');  // straight into the idle shifter
    EXPECT_EQ(port.read(lsr) & (lsr_bits::thre | lsr_bits::temt), lsr_bits::thre);
    EXPECT_EQ(port.read(iir), iir_bits::thri) << "THR emptied at once";
    port.write(thr, 'B');  // waits in THR
    EXPECT_EQ(port.read(lsr) & (lsr_bits::thre | lsr_bits::temt), 0);
    EXPECT_FALSE(irq);

    clock.advance_by(char_time);
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0], std::make_pair(char_time, std::uint8_t{'A'}));
    EXPECT_TRUE(irq) << "B moved on, THR is empty again";
    EXPECT_EQ(port.read(iir), iir_bits::thri);

    clock.advance_by(char_time);
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[1], std::make_pair(2 * char_time, std::uint8_t{'B'}));
    EXPECT_EQ(port.read(lsr) & (lsr_bits::thre | lsr_bits::temt), lsr_bits::thre | lsr_bits::temt);
    EXPECT_FALSE(irq) << "no new THRE cause once nothing moved into the shifter";
}

TEST_F(Uart8250Test, WritingThrClearsAPendingThreCause) {
    open_port(ier_bits::thri);
    ASSERT_TRUE(irq);
    port.write(thr, 'A');  // the shifter takes it, so the cause returns at once
    port.write(thr, 'B');
    EXPECT_FALSE(irq);
    EXPECT_EQ(port.read(iir), iir_bits::no_int);
}

// All four causes at once; each read that clears one uncovers the next in priority order.
TEST_F(Uart8250Test, CausesReportInPriorityOrderAndClearByTheirOwnReads) {
    open_port(ier_bits::all);
    ASSERT_EQ(port.read(iir), iir_bits::thri);  // take the enable's THRE cause away first
    line.receiver->line_receive('1');
    line.receiver->line_receive('2');
    clock.advance_by(2 * char_time);            // the second byte overruns the first
    line.receiver->line_status(msr_bits::dsr);  // CTS drops
    port.write(ier, 0);
    port.write(ier, ier_bits::all);  // THRE raised again by the enable

    EXPECT_EQ(port.read(iir), iir_bits::rlsi);
    EXPECT_EQ(port.read(lsr) & (lsr_bits::oe | lsr_bits::dr), lsr_bits::oe | lsr_bits::dr);
    EXPECT_EQ(port.read(iir), iir_bits::rdi);
    EXPECT_EQ(port.read(rbr), '2');
    EXPECT_EQ(port.read(iir), iir_bits::thri);
    EXPECT_EQ(port.read(iir), iir_bits::msi);
    EXPECT_EQ(port.read(msr), msr_bits::dcts | msr_bits::dsr);
    EXPECT_EQ(port.read(iir), iir_bits::no_int);
    EXPECT_FALSE(irq);
}

TEST_F(Uart8250Test, DisabledCausesAreNotReported) {
    open_port(ier_bits::rdi);  // as the driver: no line or modem status interrupts
    line.receiver->line_receive('1');
    line.receiver->line_receive('2');
    clock.advance_by(2 * char_time);
    line.receiver->line_status(0);
    EXPECT_EQ(port.read(iir), iir_bits::rdi);
    port.read(rbr);
    EXPECT_EQ(port.read(iir), iir_bits::no_int);
    EXPECT_FALSE(irq);
}

TEST_F(Uart8250Test, ReceivedBytesArriveOneCharacterTimeApart) {
    open_port(ier_bits::rdi);
    for (char c : std::string("OK"))
        line.receiver->line_receive(static_cast<std::uint8_t>(c));
    clock.advance_by(char_time - 1);
    EXPECT_EQ(port.read(lsr) & lsr_bits::dr, 0);
    clock.advance_by(1);
    EXPECT_TRUE(irq);
    EXPECT_EQ(port.read(rbr), 'O');
    EXPECT_FALSE(irq);
    clock.advance_by(char_time);
    EXPECT_EQ(port.read(lsr) & (lsr_bits::dr | lsr_bits::oe), lsr_bits::dr);
    EXPECT_EQ(port.read(rbr), 'K');
}

TEST_F(Uart8250Test, OverrunKeepsTheNewerByteAndLsrReadClearsOe) {
    for (char c : std::string("abc"))
        line.receiver->line_receive(static_cast<std::uint8_t>(c));
    clock.advance_by(3 * char_time);
    EXPECT_EQ(port.read(lsr) & (lsr_bits::dr | lsr_bits::oe), lsr_bits::dr | lsr_bits::oe);
    EXPECT_EQ(port.read(lsr) & lsr_bits::oe, 0);
    EXPECT_EQ(port.read(rbr), 'c');
    EXPECT_EQ(port.read(lsr) & lsr_bits::dr, 0);
}

// On the real clock the host process, not the program, can be what falls behind: a byte that
// finds the previous one unread waits for the read instead of overrunning it.
TEST(Uart8250RealClock, AByteThatFindsTheLastOneUnreadWaitsForTheRead) {
    base::Clock clock{base::ClockMode::real_time};
    pc::Uart8250 port{clock, pc::IrqOutput{}};
    TestLine line;
    line.attach(port, clock);
    port.connect(&line);
    for (char c : std::string("abc")) {
        line.receiver->line_receive(static_cast<std::uint8_t>(c));
    }
    const Nanos char_time = port.character_time();
    // Lets the line run until the next byte is there (or far longer than one should take).
    auto run_until_ready = [&] {
        const Nanos start = clock.now();
        while ((port.read(lsr) & lsr_bits::dr) == 0 && clock.now() - start < 10 * char_time) {
            clock.run_due();
        }
    };
    std::string taken;
    for (int i = 0; i < 3; ++i) {
        // The host is held up for the whole burst before each read.
        const Nanos stall = clock.now();
        while (clock.now() - stall < 4 * char_time) {
            clock.run_due();
        }
        run_until_ready();
        EXPECT_EQ(port.read(lsr) & (lsr_bits::dr | lsr_bits::oe), lsr_bits::dr) << "byte " << i;
        taken += static_cast<char>(port.read(rbr));
    }
    EXPECT_EQ(taken, "abc");
    EXPECT_EQ(port.read(lsr) & lsr_bits::dr, 0);
}

// On the real clock the bytes on their way in are bounded: the room a line may fill shrinks as
// it sends, a byte beyond it is an overrun (lost and counted), the room comes back as the
// bytes land, and a reset forgets the count. On the virtual clock every byte is taken.
TEST(Uart8250RealClock, TheReceiveQueueIsBoundedAndWhatOverflowsItIsCounted) {
    base::Clock clock{base::ClockMode::real_time};
    pc::Uart8250 port{clock, pc::IrqOutput{}};
    TestLine line;
    line.attach(port, clock);
    port.connect(&line);
    const std::size_t limit = pc::Uart8250::rx_queue_limit;
    EXPECT_EQ(port.receive_room(), limit);
    for (std::size_t i = 0; i < limit + 3; ++i)
        line.receiver->line_receive(static_cast<std::uint8_t>('a' + i % 26));
    EXPECT_EQ(port.receive_room(), 0u);
    EXPECT_EQ(port.overruns(), 3u);
    const Nanos start = clock.now();
    while ((port.read(lsr) & lsr_bits::dr) == 0 && clock.now() - start < 100 * base::nanos_per_ms)
        clock.run_due();
    EXPECT_EQ(port.read(rbr), 'a');
    EXPECT_EQ(port.receive_room(), 1u) << "the landed byte left the queue";
    EXPECT_EQ(port.overruns(), 3u);
    port.reset(12, lcr_bits::wlen8);
    EXPECT_EQ(port.overruns(), 0u);
    EXPECT_EQ(port.receive_room(), limit);

    base::Clock replay{base::ClockMode::virtual_time};
    pc::Uart8250 simulated{replay, pc::IrqOutput{}};
    for (std::size_t i = 0; i < limit + 3; ++i)
        simulated.line_receive('x');
    EXPECT_EQ(simulated.receive_room(), base::LineReceiver::unlimited_room);
    EXPECT_EQ(simulated.overruns(), 0u);
}

TEST_F(Uart8250Test, StatusChangesSetDeltaBitsThatAnMsrReadClears) {
    struct Case {
        std::uint8_t before, after, deltas;
    };
    const Case cases[] = {
        {msr_bits::cts, 0, msr_bits::dcts},
        {0, msr_bits::dsr, msr_bits::ddsr},
        {msr_bits::dcd, 0, msr_bits::ddcd},
        {0, msr_bits::dcd, msr_bits::ddcd},
        {msr_bits::ri, 0, msr_bits::teri},  // trailing edge only
        {0, msr_bits::ri, 0},
        {msr_bits::cts | msr_bits::dsr, msr_bits::cts | msr_bits::dsr, 0},
        {msr_bits::cts | msr_bits::dcd, msr_bits::dsr,
         msr_bits::dcts | msr_bits::ddsr | msr_bits::ddcd},
    };
    for (const Case& c : cases) {
        line.receiver->line_status(c.before);
        port.read(msr);
        line.receiver->line_status(c.after);
        EXPECT_EQ(port.read(msr), c.after | c.deltas)
            << std::hex << int(c.before) << "->" << int(c.after);
        EXPECT_EQ(port.read(msr), c.after);
    }
}

TEST_F(Uart8250Test, ModemStatusInterruptFollowsDeltas) {
    open_port(ier_bits::msi);
    EXPECT_FALSE(irq);
    line.receiver->line_status(msr_bits::cts | msr_bits::dsr | msr_bits::dcd);
    EXPECT_TRUE(irq);
    port.read(msr);
    EXPECT_FALSE(irq);
}

TEST_F(Uart8250Test, Out2GatesTheInterruptLine) {
    port.write(ier, ier_bits::thri);
    EXPECT_FALSE(irq) << "cause pending, OUT2 clear";
    EXPECT_FALSE(port.irq_level());
    port.write(mcr, mcr_bits::out2);
    EXPECT_TRUE(irq);
    port.write(mcr, mcr_bits::dtr);
    EXPECT_FALSE(irq);
    EXPECT_EQ(port.read(iir), iir_bits::thri) << "the cause itself is still there";
}

// Speed and format through the divisor latch and LCR, and the character time they give.
TEST_F(Uart8250Test, DivisorLatchAndLineControlSetTheCharacterTime) {
    struct Case {
        std::uint16_t divisor;
        std::uint8_t lcr;
        base::LineFormat format;
        Nanos character_time;  // in whole nanoseconds, rounded down
    };
    constexpr std::uint8_t wlen7_even = lcr_bits::wlen7 | lcr_bits::parity | lcr_bits::epar;
    constexpr std::uint8_t wlen5_two_stops = lcr_bits::wlen5 | lcr_bits::stop;
    constexpr std::uint8_t wlen8_odd_two_stops =
        lcr_bits::wlen8 | lcr_bits::stop | lcr_bits::parity;
    constexpr std::uint8_t wlen6_mark = lcr_bits::wlen6 | lcr_bits::parity | lcr_bits::spar;
    // Start, data, parity and stop bits, each divisor/115200 s long.
    const Case cases[] = {
        {12, lcr_bits::wlen8, {9600, 8, 'N', 1}, 1'041'666},       // 10 bits
        {6, wlen7_even, {19200, 7, 'E', 1}, 520'833},              // 10 bits
        {1, wlen5_two_stops, {115200, 5, 'N', 2}, 65'104},         // 7.5 bits
        {384, wlen8_odd_two_stops, {300, 8, 'O', 2}, 40'000'000},  // 12 bits
        {3, wlen6_mark, {38400, 6, 'M', 1}, 234'375},              // 9 bits
    };
    for (const Case& c : cases) {
        const std::size_t told_before = line.formats.size();
        port.write(lcr, lcr_bits::dlab);
        port.write(dll, static_cast<std::uint8_t>(c.divisor));
        port.write(dlm, static_cast<std::uint8_t>(c.divisor >> 8));
        EXPECT_EQ(port.read(dll) | (port.read(dlm) << 8), c.divisor);
        port.write(lcr, c.lcr);
        EXPECT_EQ(port.read(lcr), c.lcr);
        EXPECT_EQ(line.formats.size(), told_before + 1) << "one report once the latch closes";
        const base::LineFormat& told = line.formats.back();
        EXPECT_EQ(told.bits_per_second, c.format.bits_per_second);
        EXPECT_EQ(told.data_bits, c.format.data_bits);
        EXPECT_EQ(told.parity, c.format.parity);
        EXPECT_EQ(told.stop_bits, c.format.stop_bits);
        EXPECT_EQ(port.character_time(), c.character_time) << "divisor " << c.divisor;
    }
    // A byte takes that long on the wire.
    port.write(thr, 0x55);
    clock.advance_by(port.character_time() - 1);
    EXPECT_TRUE(line.sent.empty());
    clock.advance_by(1);
    EXPECT_EQ(line.sent.size(), 1u);
}

// What a read gives back after a write: unused bits of IER and MCR read as 0.
TEST_F(Uart8250Test, RegistersReadBackTheBitsTheChipKeeps) {
    struct Case {
        std::uint8_t offset, written, read;
    };
    const Case cases[] = {
        {scr, 0xA5, 0xA5},
        {ier, 0xFF, ier_bits::all},
        {mcr, 0xFF, mcr_bits::writable},
        {lcr, lcr_bits::sbc | lcr_bits::epar | lcr_bits::wlen7,
         lcr_bits::sbc | lcr_bits::epar | lcr_bits::wlen7},
    };
    for (const Case& c : cases) {
        port.write(c.offset, c.written);
        EXPECT_EQ(port.read(c.offset), c.read) << "offset " << int(c.offset);
    }
}

// With DLAB set, offsets 0 and 1 are the divisor latch: the received byte and IER stay as
// they were, and reading the latch does not take the byte.
TEST_F(Uart8250Test, DlabHidesRbrAndIerBehindTheDivisorLatch) {
    port.write(ier, ier_bits::rdi);
    line.receiver->line_receive('Z');
    clock.advance_by(char_time);
    port.write(lcr, lcr_bits::dlab | lcr_bits::wlen8);
    EXPECT_EQ(port.read(dll), 6);
    EXPECT_EQ(port.read(dlm), 0);
    port.write(dlm, 0);  // to the latch, not to IER
    port.write(lcr, lcr_bits::wlen8);
    EXPECT_EQ(port.read(ier), ier_bits::rdi);
    EXPECT_EQ(port.read(lsr) & lsr_bits::dr, lsr_bits::dr);
    EXPECT_EQ(port.read(rbr), 'Z');
}

TEST_F(Uart8250Test, DtrAndRtsReachTheLineButOut2DoesNot) {
    line.controls.clear();
    port.write(mcr, mcr_bits::dtr | mcr_bits::rts);
    port.write(mcr, mcr_bits::dtr | mcr_bits::rts | mcr_bits::out2 | mcr_bits::out1);
    port.write(mcr, mcr_bits::rts | mcr_bits::out2);
    const std::vector<std::uint8_t> expected{mcr_bits::dtr | mcr_bits::rts, mcr_bits::rts};
    EXPECT_EQ(line.controls, expected);
}

TEST_F(Uart8250Test, LoopbackWiresOutputsToInputsAndCutsTheLine) {
    open_port(ier_bits::rdi);
    line.controls.clear();
    port.write(mcr, mcr_bits::loop | mcr_bits::rts | mcr_bits::out1 | mcr_bits::out2);
    EXPECT_EQ(port.read(msr) & msr_bits::lines, msr_bits::cts | msr_bits::ri | msr_bits::dcd);
    port.write(mcr, mcr_bits::loop | mcr_bits::dtr | mcr_bits::out2);
    EXPECT_EQ(port.read(msr),
              msr_bits::dsr | msr_bits::dcd | msr_bits::dcts | msr_bits::ddsr | msr_bits::teri);
    EXPECT_EQ(line.controls, std::vector<std::uint8_t>{0}) << "the line sees DTR and RTS off";

    port.write(thr, 'L');
    line.receiver->line_receive('X');  // the line's input is disconnected
    clock.advance_by(char_time);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(port.read(lsr) & (lsr_bits::dr | lsr_bits::oe), lsr_bits::dr);
    EXPECT_FALSE(irq) << "OUT2's pin is inactive in loopback";
    EXPECT_EQ(port.read(rbr), 'L');

    port.write(mcr, mcr_bits::dtr | mcr_bits::out2);
    EXPECT_EQ(line.controls.back(), mcr_bits::dtr);
    EXPECT_EQ(port.read(msr) & msr_bits::lines, msr_bits::cts | msr_bits::dsr);
}

TEST_F(Uart8250Test, ByteTheLineRefusesIsKeptAndOfferedAgain) {
    line.accepting = false;
    port.write(thr, 'A');
    port.write(thr, 'B');
    clock.advance_by(3 * char_time);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(port.read(lsr) & lsr_bits::thre, 0) << "B stays in THR until A is taken";
    line.accepting = true;
    port.poll();
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0].second, 'A');
    EXPECT_NE(port.read(lsr) & lsr_bits::thre, 0);
    clock.advance_by(char_time);
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[1].second, 'B');
}

TEST_F(Uart8250Test, RefusedByteIsRetriedOnTheClockWithoutPoll) {
    line.accepting = false;
    port.write(thr, 'A');
    clock.advance_by(char_time);
    line.accepting = true;
    clock.advance_by(char_time);
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(port.read(lsr) & lsr_bits::temt, lsr_bits::temt);
}

TEST_F(Uart8250Test, ResetForgetsBytesOnTheWire) {
    open_port(ier_bits::rdi);
    port.write(thr, 'A');
    line.receiver->line_receive('B');
    port.reset(6, lcr_bits::wlen8);
    clock.advance_by(2 * char_time);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(port.read(lsr), lsr_bits::thre | lsr_bits::temt);
    EXPECT_EQ(port.read(iir), iir_bits::no_int);
}

}  // namespace
