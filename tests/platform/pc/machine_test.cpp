/*
 * Drives a simulated PC through the platform calls a program would make and checks what that
 * program sees: time, interrupts, serial ports, DOS handles, its command tail and environment, and
 * multitasker calls. A test fills a MachineConfig, builds a Machine from it and opens a
 * MachineScope, after which the free platform functions act on that machine. Interrupt and break
 * handlers are plain functions without arguments, so they report through globals, which the tests
 * reset before use. Cases in which the program ends run as death tests, in a child process.
 */
#include "platform/pc/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lines/sim_modem.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/text_screen.h"
#include "platform/pic_regs.h"
#include "platform/service_numbers.h"
#include "platform/uart_regs.h"
#include "support/text_machine.h"

namespace {

using pc::Machine;
using pc::MachineConfig;
using pc::MachineScope;

// Hundredths of a second since midnight, so readings can be compared and subtracted as plain
// numbers: 12:34:56.78 is 45296 seconds and 78 hundredths, 4529678.
constexpr std::int32_t hms(int h, int m, int s, int hundredths) {
    return ((h * 60 + m) * 60 + s) * 100 + hundredths;
}

// Not a passive look at the clock: the call waits for the next timer tick, so calling it again
// also moves the machine's time on.
std::int32_t read_dos_time() {
    platform::DosTime t{};
    platform::dos_get_time(t);
    return hms(t.hours, t.minutes, t.seconds, t.hundredths);
}

// A default configuration changed by set.
template <class Change>
MachineConfig configured(Change set) {
    MachineConfig config;
    set(config);
    return config;
}

MachineConfig starting_at(std::int32_t hundredths) {
    MachineConfig config;
    config.start_hundredths = hundredths;
    return config;
}

// --- Time of day ---

TEST(DosTime, EachReadingWaitsForTheNextTimerTickAndStepsByWholeTicks) {
    Machine machine(starting_at(hms(12, 34, 56, 78)));
    MachineScope scope(machine);
    // One tick is 65536 / 1193182 s = 5.4925 hundredths; readings are floored.
    std::vector<std::int32_t> expected_offsets{5, 10, 16, 21, 27, 32, 38, 43, 49, 54};
    // The fractions add up from the start time and are not lost per step: four ticks are 21.97
    // hundredths and read as 21, not 20. That is why the steps vary between 5 and 6.
    for (std::int32_t offset : expected_offsets) {
        EXPECT_EQ(read_dos_time(), hms(12, 34, 56, 78) + offset);
    }
}

TEST(DosTime, EighteenTicksMakeJustUnderOneSecond) {
    Machine machine(starting_at(0));
    MachineScope scope(machine);
    // Seventeen readings here, and the eighteenth is the one checked: 18 times 5.4925 is 98.87,
    // floored to 98, while the clock itself stands at 0.98866 s.
    for (int tick = 1; tick < 18; ++tick) {
        read_dos_time();
    }
    EXPECT_EQ(read_dos_time(), 98);
    EXPECT_NEAR(static_cast<double>(machine.clock().now()) / base::nanos_per_second, 0.98866, 1e-5);
}

TEST(DosTime, PassesMidnightTwoSecondsAfterAStartOf235958) {
    Machine machine(starting_at(hms(23, 59, 58, 0)));
    MachineScope scope(machine);
    std::int32_t previous = read_dos_time();
    std::int32_t reading = previous;
    // Ends at the first reading smaller than the one before, which is the wrap at midnight. 36
    // ticks are 197.7 hundredths, still 23:59:59.97; the 37th makes 203.2, which reads as 3 on the
    // new day at 2.03 s of machine time. The guard only keeps a clock that never wraps from
    // looping forever.
    for (int guard = 0; guard < 100 && reading >= previous; ++guard) {
        previous = reading;
        reading = read_dos_time();
    }
    EXPECT_LT(reading, 10);  // just after 00:00:00.00
    EXPECT_GE(previous, hms(23, 59, 59, 90));
    double seconds = static_cast<double>(machine.clock().now()) / base::nanos_per_second;
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 2.06);
}

TEST(DosTime, ReadingTheTimeIsLoggedAsTheDosCall) {
    Machine machine(starting_at(0));
    MachineScope scope(machine);
    read_dos_time();
    // One entry exactly: the wait for the tick must not add calls of its own to the log.
    ASSERT_EQ(machine.service_log().size(), 1u);
    EXPECT_EQ(machine.service_log()[0], (pc::ServiceCall{dos::function_int, 0x2C00, 0, 0, 0}));
}

// --- Interrupts ---

struct HandlerRecord {
    // Shared between a test and com1_body. flag_inside starts as true so that a false seen
    // afterwards must come from a run of the handler; send_eoi is set by the test to choose how
    // the handler behaves.
    int runs = 0;
    bool flag_inside = true;
    bool send_eoi = true;
};
HandlerRecord record;

void com1_body() {
    ++record.runs;
    // Read inside the handler, since the flag is on again by the time the test can look.
    record.flag_inside = pc::current_machine().interrupt_flag();
    if (record.send_eoi) {
        platform::port_out(pic::command_port, pic::eoi);
    }
}

class InterruptDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        // The record is global and would otherwise carry the counts of the test before.
        record = HandlerRecord{};
        platform::dos_set_vector(com1_vector, platform::hardware_interrupt_entry(com1_body));
    }
    void unmask_com1() {
        // Reads the mask back and clears a single bit, which leaves the other lines as they were.
        platform::port_out(pic::mask_port,
                           static_cast<std::uint8_t>(platform::port_in(pic::mask_port) &
                                                     ~pic::irq_bit(uart::com1.irq)));
    }
    void raise_com1() {
        // Drops the line before lifting it, so that each call makes a rising edge even if the line
        // was still up from the last one.
        machine.pic().set_line(uart::com1.irq, false);
        machine.pic().set_line(uart::com1.irq, true);
    }

    static constexpr std::uint8_t com1_vector = pic::irq_vector(uart::com1.irq);
    // Declared before scope, so the machine exists before the scope refers to it and outlives it.
    // Both are ready when SetUp makes its first platform call, and each test gets a new pair with
    // its own fixture.
    Machine machine{MachineConfig{}};
    MachineScope scope{machine};
};

TEST_F(InterruptDelivery, IsHeldWhileMaskedOrWhileInterruptsAreOff) {
    raise_com1();
    machine.touch();
    EXPECT_EQ(record.runs, 0) << "IRQ 4 starts masked";

    // Interrupts go off before the line is unmasked; the other way round, the request already
    // waiting could be taken at once.
    platform::interrupts_disable();
    unmask_com1();
    machine.touch();
    EXPECT_EQ(record.runs, 0) << "IF clear";

    // The request raised at the start, while the line was masked, has been kept until here and is
    // delivered within this call.
    platform::interrupts_enable();
    EXPECT_EQ(record.runs, 1) << "taken at STI";
    EXPECT_FALSE(record.flag_inside);
    EXPECT_TRUE(machine.interrupt_flag());
    EXPECT_EQ(machine.pic().in_service(), 0);
}

TEST_F(InterruptDelivery, AHandlerWithoutEndOfInterruptBlocksTheNextRequest) {
    record.send_eoi = false;
    unmask_com1();
    raise_com1();
    machine.touch();
    // This second edge comes while the first request still counts as in service, so it is
    // remembered but not delivered.
    raise_com1();
    machine.touch();
    EXPECT_EQ(record.runs, 1);
    platform::port_out(pic::command_port, pic::eoi);
    EXPECT_EQ(record.runs, 2) << "the held request is taken at the next touch";
}

TEST_F(InterruptDelivery, AVectorNotPointingAtAnEntryGetsTheBiosDefaultEndOfInterrupt) {
    // SetUp replaces only COM1's vector, so COM2's still holds the machine's default: an address
    // that is not nil, yet has no program function behind it.
    FarPtr bios_handler = machine.vector(pic::irq_vector(uart::com2.irq));
    EXPECT_FALSE(bios_handler.is_nil());
    EXPECT_EQ(machine.entry_body(bios_handler), nullptr);
    platform::port_out(pic::mask_port, 0);
    machine.pic().set_line(uart::com2.irq, true);
    machine.touch();
    // Both registers at zero mean that the request was taken and also acknowledged; a missing end
    // of interrupt would leave the in-service bit set and hold up later requests.
    EXPECT_EQ(machine.pic().in_service(), 0);
    EXPECT_EQ(machine.pic().requests(), 0);
    EXPECT_EQ(record.runs, 0);
}

TEST_F(InterruptDelivery, RestoringTheSavedVectorStopsDelivery) {
    FarPtr entry = platform::dos_get_vector(com1_vector);
    EXPECT_EQ(entry, platform::hardware_interrupt_entry(com1_body)) << "one address per body";
    // An address that belongs to no registered entry, standing for a handler saved earlier by the
    // program. The interrupt is still unmasked and raised below, so only the vector keeps
    // com1_body from running.
    platform::dos_set_vector(com1_vector, FarPtr{0x1234, 0xF000});
    unmask_com1();
    raise_com1();
    machine.touch();
    EXPECT_EQ(record.runs, 0);
}

TEST_F(InterruptDelivery, TestsCanInjectEventsAtAChosenTouch) {
    unmask_com1();
    std::vector<std::uint64_t> seen;
    machine.on_touch = [&](std::uint64_t sequence) {
        seen.push_back(sequence);
        // The size passes 3 only once, so the request is raised at a single touch, even though
        // further touches may follow while the handler runs.
        if (seen.size() == 3) {
            raise_com1();
        }
    };
    for (int i = 0; i < 2; ++i) {
        // The answer is ignored: the call serves only as one touch of the machine.
        platform::bios_key_waiting();
    }
    EXPECT_EQ(record.runs, 0);
    platform::bios_key_waiting();
    EXPECT_EQ(record.runs, 1);
    // At least three, because the test does not fix how many touches the handler itself adds.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], seen[0] + 1);
}

// Each port's UART reaches the program through its own IRQ and vector: COM1 at 3F8h on IRQ 4
// (vector 0Ch), COM2 at 2F8h on IRQ 3 (vector 0Bh).
int wired_runs[2];
// A handler receives no argument telling which port it serves, so the index is a template
// parameter and each port gets a function with an address of its own.
template <int index>
void wired_body() {
    ++wired_runs[index];
    const std::uint16_t base = index == 0 ? uart::com1.base : uart::com2.base;
    platform::port_in(static_cast<std::uint16_t>(base + uart::iir));  // takes the THRE cause
    platform::port_out(pic::command_port, pic::eoi);
}

TEST(PortWiring, EachUartInterruptsThroughItsOwnIrqAndVector) {
    struct Case {
        int index;
        std::uint16_t base;
        std::uint8_t vector;
    };
    const Case cases[] = {{0, uart::com1.base, 0x0C}, {1, uart::com2.base, 0x0B}};
    for (const Case& c : cases) {
        // A new machine per port, so that the second case does not start with the first port's
        // registers already set.
        Machine machine(MachineConfig{});
        MachineScope scope(machine);
        wired_runs[0] = wired_runs[1] = 0;
        platform::dos_set_vector(pic::irq_vector(uart::com1.irq),
                                 platform::hardware_interrupt_entry(wired_body<0>));
        platform::dos_set_vector(pic::irq_vector(uart::com2.irq),
                                 platform::hardware_interrupt_entry(wired_body<1>));
        platform::port_out(pic::mask_port, 0);
        // On a PC, OUT2 connects the UART's interrupt output to the interrupt controller, so it is
        // set before the cause is enabled.
        platform::port_out(static_cast<std::uint16_t>(c.base + uart::mcr), uart::mcr_bits::out2);
        // The transmitter is empty from the start, so enabling this cause raises the interrupt at
        // once, with no byte sent.
        platform::port_out(static_cast<std::uint16_t>(c.base + uart::ier), uart::ier_bits::thri);
        EXPECT_EQ(wired_runs[c.index], 1) << "port " << c.index + 1;
        EXPECT_EQ(wired_runs[1 - c.index], 0) << "port " << c.index + 1;
        EXPECT_EQ(machine.pic().in_service(), 0);
        // Compares with the literal vector of the table, so the number computed by pic::irq_vector
        // is checked as well: IRQ 4 must land on 0Ch and IRQ 3 on 0Bh.
        EXPECT_EQ(platform::dos_get_vector(c.vector),
                  platform::hardware_interrupt_entry(c.index == 0 ? wired_body<0> : wired_body<1>));
    }
}

// --- Lines ---

// A line that counts its opens and may refuse them.
struct OpeningLine : base::LineBackend {
    // An empty failure text means that open() succeeds. The counter is a reference into the test,
    // because the line itself is handed over to the machine and the test keeps no pointer to it.
    explicit OpeningLine(std::string failure, int& opens)
        : failure(std::move(failure)), opens(opens) {}
    void attach(base::LineReceiver&, base::Clock&) override {}
    base::Status open() override {
        ++opens;
        if (failure.empty()) {
            return {};
        }
        return base::fail(failure);
    }
    bool transmit(std::uint8_t) override { return true; }
    void set_control(std::uint8_t) override {}
    std::uint8_t initial_status() const override { return 0; }

    std::string failure;
    int& opens;
};

TEST(Lines, AreOpenedOnceAtTheProgramsFirstAccessToTheirPort) {
    Machine machine(MachineConfig{});
    MachineScope scope(machine);
    int com1_opens = 0, com2_opens = 0;
    machine.attach_line(0, std::make_unique<OpeningLine>("", com1_opens));
    machine.attach_line(1, std::make_unique<OpeningLine>("", com2_opens));
    // Attaching must not open anything yet.
    EXPECT_EQ(com1_opens, 0);
    // This read opens COM1's line, and the write after it finds the line open. The interrupt
    // controller's port belongs to neither UART and must open nothing.
    platform::port_in(uart::com1.base + uart::lsr);
    platform::port_out(uart::com1.base + uart::mcr, uart::mcr_bits::dtr);
    platform::port_in(pic::mask_port);
    EXPECT_EQ(com1_opens, 1);
    EXPECT_EQ(com2_opens, 0);
}

TEST(LinesDeathTest, ALineThatCannotOpenEndsTheRunWithItsMessageAndExitCode1) {
    EXPECT_EXIT(
        {
            Machine machine(MachineConfig{});
            MachineScope scope(machine);
            int opens = 0;
            machine.attach_line(1,
                                std::make_unique<OpeningLine>("/dev/ttyS1: no such device", opens));
            platform::port_in(uart::com2.base + uart::iir);
        },
        ::testing::ExitedWithCode(1), "^trellmod: /dev/ttyS1: no such device\n$");
}

// An interrupt-driven exchange with the simulated modem on COM1: the handler takes each
// received byte and notes the touch at which it ran.
struct Received {
    // Touch and byte are compared together, so two logs are equal only if each byte also arrived
    // at the same point of the program's run.
    std::uint64_t touch;
    char byte;
    bool operator==(const Received&) const = default;
};
std::vector<Received> received_log;
// Written by the on_touch hook and read by the handler, which has no other way to learn at which
// touch it runs.
std::uint64_t current_touch = 0;

void receiving_body() {
    // no_int set means that nothing is pending. The loop empties the UART before the end of
    // interrupt is sent, so several bytes may be taken in one run.
    while ((platform::port_in(uart::com1.base + uart::iir) & uart::iir_bits::no_int) == 0) {
        const auto byte = static_cast<char>(platform::port_in(uart::com1.base + uart::rbr));
        received_log.push_back({current_touch, byte});
    }
    platform::port_out(pic::command_port, pic::eoi);
}

std::vector<Received> exchange_with_the_modem() {
    // Log and machine both start anew, so that a second call differs from the first only if the
    // machine does not repeat itself.
    received_log.clear();
    Machine machine(MachineConfig{});
    MachineScope scope(machine);
    machine.attach_line(0, std::make_unique<lines::SimModem>());
    machine.on_touch = [](std::uint64_t sequence) { current_touch = sequence; };
    platform::dos_set_vector(pic::irq_vector(uart::com1.irq),
                             platform::hardware_interrupt_entry(receiving_body));
    platform::port_out(uart::com1.base + uart::mcr,
                       uart::mcr_bits::dtr | uart::mcr_bits::rts | uart::mcr_bits::out2);
    platform::port_out(uart::com1.base + uart::ier, uart::ier_bits::rdi);
    // Starts from the BIOS's own mask and opens COM1's line alone, the way a program leaves the
    // other devices as it found them.
    platform::port_out(pic::mask_port, static_cast<std::uint8_t>(pc::Pic8259::default_bios_mask &
                                                                 ~pic::irq_bit(uart::com1.irq)));
    for (char c : std::string("AT\r")) {
        // The next byte may go out only when the holding register is empty. cpu_idle lets the
        // machine's time pass, without which the byte before would never finish.
        while ((platform::port_in(uart::com1.base + uart::lsr) & uart::lsr_bits::thre) == 0) {
            platform::cpu_idle();
        }
        platform::port_out(uart::com1.base + uart::thr, static_cast<std::uint8_t>(c));
    }
    // Goes on idling until 50 ms of machine time, so that the echo and the modem's answer can come
    // in through the handler.
    while (machine.clock().now() < 50 * base::nanos_per_ms) {
        platform::cpu_idle();
    }
    return received_log;
}

TEST(Delivery, ReplaysTheSameInterleavingOnEveryRun) {
    const std::vector<Received> first = exchange_with_the_modem();
    std::string bytes;
    for (const Received& r : first) {
        bytes += r.byte;
    }
    EXPECT_EQ(bytes, "AT\r\r\nOK\r\n") << "the echo and the answer, each byte through the handler";
    // Compares the touches as well as the bytes, and so the timing of the delivery, not just its
    // content.
    EXPECT_EQ(exchange_with_the_modem(), first);
}

TEST(RealTime, AnIdlePointTakesInWhatAWatchedHostDescriptorHas) {
    // The pipe plays the host's input: its read end is watched by the machine and the test writes
    // to the other.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Machine machine(configured([](auto& c) { c.clock = base::ClockMode::real_time; }));
    MachineScope scope(machine);
    std::string taken;
    machine.watch_fd(fds[0], [&] {
        char byte = 0;
        if (::read(fds[0], &byte, 1) == 1) {
            machine.keyboard().push(static_cast<std::uint8_t>(byte));
            taken += byte;
        }
    });
    ASSERT_EQ(::write(fds[1], "q", 1), 1);
    // One idle point must do, as the byte is already in the pipe. The callback reads it and passes
    // it to the keyboard, where the program's own key call then finds it.
    platform::cpu_idle();
    EXPECT_EQ(taken, "q");
    EXPECT_TRUE(platform::bios_key_waiting());
    ::close(fds[0]);
    ::close(fds[1]);
}

// A hung-up descriptor is reported by poll() at once, every time: left in the set, it would
// turn every wait into a busy loop.
TEST(RealTime, AWatchedDescriptorThatHangsUpIsReadOnceAndDropped) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Machine machine(configured([](auto& c) { c.clock = base::ClockMode::real_time; }));
    MachineScope scope(machine);
    int calls = 0;
    std::string taken;
    machine.watch_fd(fds[0], [&] {
        ++calls;
        char buffer[8];
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count > 0) taken.append(buffer, static_cast<std::size_t>(count));
    });
    ASSERT_EQ(::write(fds[1], "q", 1), 1);
    ::close(fds[1]);  // the writer goes: POLLHUP from now on
    // The first round finds both the byte and the hang-up. Were the descriptor still watched, the
    // later rounds would call back again for an end of file, and calls would exceed 1.
    for (int i = 0; i < 5; ++i)
        platform::cpu_idle();
    EXPECT_EQ(taken, "q") << "the last input is still taken";
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
}

// --- DOS handles ---

struct WriteCase {
    const char* name;
    // A count of bytes written, or a negated errno value if the host's write failed.
    long writer_result;
    std::uint16_t error;
    std::uint16_t written;
};

class DosWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DosWrite, MapsTheHostOutcomeToWhatDosReports) {
    MachineConfig config;
    // A copy of the parameter, so that the writer can capture it by value.
    long result = GetParam().writer_result;
    config.stdout_writer = [result](const std::uint8_t*, std::size_t) {
        return test_support::host_write_outcome(result);
    };
    Machine machine(config);
    MachineScope scope(machine);
    const std::uint8_t text[] = "Hello, world";
    // A value no case expects, so the check below also proves that the count is stored when the
    // call fails.
    std::uint16_t written = 0xFFFF;
    EXPECT_EQ(platform::dos_write_handle(dos::stdout_handle, text, 12, written), GetParam().error);
    EXPECT_EQ(written, GetParam().written);
}

// A full disk and an I/O error are not DOS errors here: the call succeeds with a count of 0, and
// the program has to notice the shortfall. Only a bad handle or a lack of permission gives an
// error code.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DosWrite,
    ::testing::Values(WriteCase{"all", 12, 0, 12}, WriteCase{"short", 5, 0, 5},
                      WriteCase{"disk_full", -ENOSPC, 0, 0}, WriteCase{"io_error", -EIO, 0, 0},
                      WriteCase{"bad_handle", -EBADF, dos::error_invalid_handle, 0},
                      WriteCase{"access", -EACCES, dos::error_access_denied, 0},
                      WriteCase{"permission", -EPERM, dos::error_access_denied, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosHandles, ConsoleOutputGoesThroughTheTeletypeAndDeviceInfoSaysSo) {
    MachineConfig config;
    config.stdout_is_console = true;
    config.stdout_writer = [](const std::uint8_t*, std::size_t) -> base::Result<std::size_t> {
        // Fails the test if the text takes the host's way out in place of the screen.
        ADD_FAILURE() << "console output reached the writer";
        return std::size_t{0};
    };
    Machine machine(config);
    MachineScope scope(machine);
    const std::uint8_t text[] = "AB\r\nC";
    std::uint16_t written = 0;
    // The count of 5 includes CR and LF, which draw nothing but move the cursor, so that C begins
    // the second row.
    EXPECT_EQ(platform::dos_write_handle(dos::stdout_handle, text, 5, written), 0);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(machine.screen().row_text(0), "AB");
    EXPECT_EQ(machine.screen().row_text(1), "C");

    std::uint16_t info = 0;
    EXPECT_EQ(platform::dos_device_info(dos::stdout_handle, info), 0);
    EXPECT_NE(info & dos::device_info_is_device, 0);
    EXPECT_EQ(platform::dos_device_info(0, info), 0);
    EXPECT_EQ(info & dos::device_info_is_device, 0) << "stdin is not the console here";
    EXPECT_EQ(platform::dos_device_info(7, info), dos::error_invalid_handle);
}

TEST(DosHandles, RedirectedOutputIsAFileAndOnlyHandleOneIsOpenForWriting) {
    std::string captured;
    MachineConfig config;
    config.stdout_writer = [&](const std::uint8_t* data,
                               std::size_t count) -> base::Result<std::size_t> {
        captured.append(reinterpret_cast<const char*>(data), count);
        return count;
    };
    Machine machine(config);
    MachineScope scope(machine);
    // Starts with all bits set, so that a device bit found clear must have been cleared by the
    // call.
    std::uint16_t info = 0xFFFF;
    EXPECT_EQ(platform::dos_device_info(dos::stdout_handle, info), 0);
    EXPECT_EQ(info & dos::device_info_is_device, 0);
    const std::uint8_t text[] = "x\a";
    std::uint16_t written = 0;
    // The refused write comes first: if it reached the writer, captured would hold the text twice
    // at the end.
    EXPECT_EQ(platform::dos_write_handle(5, text, 2, written), dos::error_invalid_handle);
    EXPECT_EQ(platform::dos_write_handle(dos::stdout_handle, text, 2, written), 0);
    EXPECT_EQ(captured, "x\a");
    // The file gets the bell character as it is, and nothing is drawn on the screen.
    EXPECT_EQ(machine.screen().row_text(0), "");
}

TEST(DosHandles, DirectConsoleOutputDrawsOnTheScreenEvenWhenOutputIsRedirected) {
    Machine machine(MachineConfig{});
    MachineScope scope(machine);
    for (char c : std::string("Runtime error")) {
        // Takes no handle, so it can't be redirected: a run-time error shows even if standard
        // output goes to a file.
        platform::dos_direct_console_output(c);
    }
    EXPECT_EQ(machine.screen().row_text(0), "Runtime error");
}

int break_handler_runs = 0;
void counting_break_handler() {
    ++break_handler_runs;
}

TEST(CtrlBreak, AWriteAfterCtrlBreakRunsTheProgramsHandlerOnce) {
    Machine machine(configured([](auto& c) {
        c.stdout_writer = [](const std::uint8_t*, std::size_t n) -> base::Result<std::size_t> {
            return n;
        };
    }));
    MachineScope scope(machine);
    platform::dos_set_break_handler(counting_break_handler);
    break_handler_runs = 0;
    // Pressed before any output: the handler does not run here but at the next write.
    machine.keyboard().ctrl_break();
    const std::uint8_t text[] = "a";
    std::uint16_t written = 0;
    platform::dos_write_handle(dos::stdout_handle, text, 1, written);
    // The first write has used up the break, so this one must not run the handler again.
    platform::dos_write_handle(dos::stdout_handle, text, 1, written);
    EXPECT_EQ(break_handler_runs, 1);
}

TEST(CtrlBreakDeathTest, WithoutAHandlerDosEndsTheProgramWith255) {
    EXPECT_EXIT(
        {
            Machine machine(configured([](auto& c) {
                c.stdout_writer = [](const std::uint8_t*,
                                     std::size_t n) -> base::Result<std::size_t> { return n; };
            }));
            MachineScope scope(machine);
            machine.keyboard().ctrl_break();
            const std::uint8_t text[] = "a";
            std::uint16_t written = 0;
            platform::dos_write_handle(dos::stdout_handle, text, 1, written);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(Terminate, CallsTheHostsHookWithTheExitCode) {
    EXPECT_EXIT(
        {
            Machine machine(MachineConfig{});
            MachineScope scope(machine);
            machine.on_terminate = [](std::uint8_t code) { std::_Exit(code + 1); };
            platform::dos_terminate(41);
        },
        ::testing::ExitedWithCode(42), "");
}

// --- Start-up block ---

struct TailCase {
    // The arguments as the host passes them, and the single string the program then reads from
    // DOS.
    std::vector<std::string> args;
    std::string tail;
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, IsBuiltAsDosBuildsIt) {
    Machine machine(configured([&](auto& c) { c.args = GetParam().args; }));
    MachineScope scope(machine);
    char buffer[127] = {};
    std::uint8_t length = platform::dos_command_tail(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), GetParam().tail);
}

// A blank goes before each argument, the first included, and no arguments give an empty tail. The
// whole is cut at 126 characters: of 130 letters, 125 remain after the blank.
INSTANTIATE_TEST_SUITE_P(Tails, CommandTail,
                         ::testing::Values(TailCase{{}, ""}, TailCase{{"1"}, " 1"},
                                           TailCase{{"1", "C:\\BBS", "x"}, " 1 C:\\BBS x"},
                                           TailCase{{std::string(130, 'a')},
                                                    " " + std::string(125, 'a')}));

TEST(CommandTail, ACallersSmallBufferGetsThePrefix) {
    Machine machine(configured([&](auto& c) { c.args = {"12345"}; }));
    MachineScope scope(machine);
    char buffer[3] = {};
    // The result is the number of characters copied, not the length of the full tail, which is 6
    // here (a blank and five digits).
    EXPECT_EQ(platform::dos_command_tail(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), " 12");
}

TEST(Environment, IsABlockOfNulClosedStringsEndedByAnEmptyOne) {
    Machine machine(configured([&](auto& c) {
        c.environment = {"COMSPEC=C:\\COMMAND.COM", "A=1"};
    }));
    MachineScope scope(machine);
    std::string block;
    // Reads past the end on purpose: the block is 28 bytes, 22 and a NUL, 3 and a NUL, and the
    // closing NUL. The 12 offsets after it must read as zero.
    for (std::uint16_t offset = 0; offset < 40; ++offset) {
        block += platform::dos_environment_byte(offset);
    }
    EXPECT_EQ(block, std::string("COMSPEC=C:\\COMMAND.COM\0A=1\0\0", 28) + std::string(12, '\0'));
}

// --- Multitaskers ---

struct MultitaskerCase {
    // One kind of multitasker with the register values the two presence calls then return; 0 means
    // that it is absent.
    pc::MultitaskerKind kind;
    std::uint16_t desqview_bx;
    std::uint8_t doubledos_al;
};

class Multitasker : public ::testing::TestWithParam<MultitaskerCase> {};

TEST_P(Multitasker, AnswersItsPresenceCallsAndLogsThemWithTheirRegisters) {
    Machine machine(configured([&](auto& c) { c.multitasker = GetParam().kind; }));
    MachineScope scope(machine);
    EXPECT_EQ(platform::desqview_get_version(), GetParam().desqview_bx);
    EXPECT_EQ(platform::dos_doubledos_status(), GetParam().doubledos_al);
    // The same two entries are expected for each kind, in the order of the calls: asking is logged
    // whether or not anyone answers.
    EXPECT_EQ(machine.service_log(),
              (std::vector<pc::ServiceCall>{{bios::system_int, 0x1022, 0, 0, 0},
                                            {dos::function_int, 0xE400, 0, 0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Multitasker,
                         ::testing::Values(MultitaskerCase{pc::MultitaskerKind::none, 0, 0},
                                           MultitaskerCase{pc::MultitaskerKind::desqview, 0x0200,
                                                           0},
                                           MultitaskerCase{pc::MultitaskerKind::doubledos, 0, 1}));

TEST(Multitasker, GivingTimeAwayIsAnIdlePoint) {
    Machine machine(configured([&](auto& c) { c.multitasker = pc::MultitaskerKind::desqview; }));
    MachineScope scope(machine);
    platform::desqview_pause();
    // The time after the first call is kept, so that the second has to move the clock by itself.
    base::Nanos after_pause = machine.clock().now();
    EXPECT_GT(after_pause, 0);
    platform::doubledos_give_time();
    EXPECT_GT(machine.clock().now(), after_pause);
    // The DoubleDOS call is logged even though the machine is set up as DESQview.
    EXPECT_EQ(machine.service_log().back(), (pc::ServiceCall{0xFE, 0x0001, 0, 0, 0}));
}

// --- Error places ---

TEST(CodePlace, IsTheProgramRelativeOffsetInSegmentZero) {
    // Any address inside the program's code will do, and a function of this program is sure to be
    // one.
    auto* here = reinterpret_cast<const char*>(&read_dos_time);
    FarPtr a = platform::code_place(here);
    FarPtr b = platform::code_place(here + 0x10);
    EXPECT_EQ(a.segment, 0);
    // The cast makes the difference wrap at 16 bits, so it is 10h even if the offsets lie on both
    // sides of a 64 KiB boundary, such as FFF8h and 0008h.
    EXPECT_EQ(static_cast<std::uint16_t>(b.offset - a.offset), 0x10);
    EXPECT_EQ(platform::code_place(here), a);
}

}  // namespace
