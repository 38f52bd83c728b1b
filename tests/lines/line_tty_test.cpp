/*
 * Drives the serial device line over a pty pair: the line opens the slave by path while the test
 * holds the master and reads, writes or closes it. A second slave descriptor lets the tests read
 * the settings before, during and after the line's use, since settings belong to the device and
 * not to one descriptor. Lock files go to a temporary directory, where the tests look for them by
 * name. acquire() locks and sets up the device, open() hands it to the port, and close() gives
 * settings and locks back. Parsing and character formats are checked without a device.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "base/clock.h"
#include "lines/tty_line.h"
#include "platform/uart_regs.h"
#include "support/line_recorder.h"
#include "support/run_program.h"
#include "support/status_assert.h"

namespace {

using test_support::LineRecorder;
using test_support::read_file;
using test_support::TempDir;

constexpr std::uint8_t all_on = uart::msr_bits::cts | uart::msr_bits::dsr | uart::msr_bits::dcd;

// A pty pair standing in for a serial device: the test holds the master (the far end), the
// line opens the slave by its path. Lock files go to a private directory.
class TtyLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to be set before a line takes its lock, or the lock would land outside the private
        // directory.
        setenv("TRELLMOD_LOCK_DIR", locks.path().c_str(), 1);
        int slave = -1;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_path = name;
        // The slave's settings must be held while nobody has it open: keep one descriptor.
        slave_holder = slave;
        // Nonblocking, so that read_master() comes back once the pty is drained instead of waiting
        // for more.
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        // A test that closes the master itself sets it to -1, which keeps it from being closed
        // twice.
        if (master >= 0) close(master);
        close(slave_holder);
        unsetenv("TRELLMOD_LOCK_DIR");
    }

    std::unique_ptr<lines::TtyLine> make_line(const std::string& text) {
        base::Result<lines::TtyLineOptions> options = lines::parse_tty_line(text);
        // An ASSERT can't be used in a function that returns a value, so a parse failure is
        // recorded here and the line is built from default options.
        EXPECT_TRUE(test_support::succeeded(options));
        auto line = std::make_unique<lines::TtyLine>(options.ok() ? options.take()
                                                                  : lines::TtyLineOptions{});
        line->attach(recorder, clock);
        return line;
    }

    // Collects what the line has sent so far. The loop ends at the first read that gives nothing,
    // be it an empty buffer or a closed far end.
    std::string read_master() {
        std::string text;
        char buffer[256];
        ssize_t count;
        while ((count = read(master, buffer, sizeof buffer)) > 0)
            text.append(buffer, count);
        return text;
    }

    TempDir locks;
    base::Clock clock{base::ClockMode::virtual_time};
    LineRecorder recorder;
    int master = -1;
    int slave_holder = -1;
    std::string slave_path;
};

TEST(TtyLineOptions, ParsesPathSpeedAndFormat) {
    // A speed of 0 means that none was given. Parity letters may be lower case: 7e2 comes out as
    // 7, 'E', 2.
    const struct {
        const char* text;
        const char* path;
        std::uint32_t speed;
        std::uint8_t data_bits;
        char parity;
        std::uint8_t stop_bits;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 0, 0, 'N', 1},
        {"/dev/ttyUSB0:9600", "/dev/ttyUSB0", 9600, 0, 'N', 1},
        {"/dev/ttyS1:115200:7e2", "/dev/ttyS1", 115200, 7, 'E', 2},
        {"/dev/ttyS1:2400:8M1", "/dev/ttyS1", 2400, 8, 'M', 1},
        {"/tmp/odd:name", "/tmp/odd:name", 0, 0, 'N', 1},  // no options: the colon is the path's
    };
    for (const auto& c : cases) {
        const base::Result<lines::TtyLineOptions> parsed = lines::parse_tty_line(c.text);
        ASSERT_TRUE(test_support::succeeded(parsed)) << c.text;
        const lines::TtyLineOptions& options = parsed.value();
        EXPECT_EQ(options.path, c.path) << c.text;
        EXPECT_EQ(options.speed, c.speed) << c.text;
        EXPECT_EQ(options.data_bits, c.data_bits) << c.text;
        // data_bits is 0 when no format was given; parity and stop bits then carry no meaning and
        // are not compared.
        if (c.data_bits != 0) {
            EXPECT_EQ(options.parity, c.parity) << c.text;
            EXPECT_EQ(options.stop_bits, c.stop_bits) << c.text;
        }
    }
    const struct {
        const char* text;
        const char* named;  // what the message points at, before it quotes the whole line
    } bad[] = {
        {"/dev/ttyS0:12345", "12345"},
        {"/dev/ttyS0:123456789012", "123456789012"},  // too long for any speed
        {"/dev/ttyS0:9600:9N1", "9N1"},
        {"/dev/ttyS0:9600:8X1", "8X1"},
        {"/dev/ttyS0:9600:8N3", "8N3"},
        {":9600", ":9600"},
    };
    for (const auto& c : bad) {
        const base::Result<lines::TtyLineOptions> parsed = lines::parse_tty_line(c.text);
        EXPECT_FALSE(parsed.ok()) << c.text;
        const std::string& error = parsed.error();
        // The message goes on to quote the whole line, which holds the refused part in any case.
        // Cutting at " in " leaves only the pointing part, so the error for 9N1 must name 9N1
        // itself; a message without " in " is searched whole.
        const std::string point = error.substr(0, error.find(" in "));
        EXPECT_NE(point.find(c.named), std::string::npos) << c.text << ": " << error;
    }
}

TEST(TtyModemLines, MapToMsrBits) {
    EXPECT_EQ(lines::msr_lines_from_tiocm(0), 0);
    EXPECT_EQ(lines::msr_lines_from_tiocm(TIOCM_CTS), uart::msr_bits::cts);
    EXPECT_EQ(lines::msr_lines_from_tiocm(TIOCM_DSR), uart::msr_bits::dsr);
    EXPECT_EQ(lines::msr_lines_from_tiocm(TIOCM_RNG), uart::msr_bits::ri);
    EXPECT_EQ(lines::msr_lines_from_tiocm(TIOCM_CAR), uart::msr_bits::dcd);
    // Our own outputs are no inputs.
    EXPECT_EQ(lines::msr_lines_from_tiocm(TIOCM_DTR | TIOCM_RTS), 0);
}

TEST_F(TtyLineTest, OpensOnlyWhenAskedAndSetsRawModeKeepingTheSpeed) {
    // The device starts with a speed to be kept and HUPCL to be cleared, so both checks below have
    // something to prove.
    termios before{};
    tcgetattr(slave_holder, &before);
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    before.c_cflag |= HUPCL;
    tcsetattr(slave_holder, TCSANOW, &before);

    auto line = make_line(slave_path);
    const std::string lock = locks.path() + "/" + lines::lock_file_name(slave_path);
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "locked before the program touched the port";
    ASSERT_TRUE(test_support::succeeded(line->open()));
    EXPECT_GE(line->poll_fd(), 0);

    termios after{};
    tcgetattr(slave_holder, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(after.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "closing would drop DTR";
    EXPECT_EQ(cfgetospeed(&after), speed_t(B2400));
    EXPECT_EQ(read_file(lock).find(std::to_string(getpid())) != std::string::npos, true);

    line->close();
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock file outlived close()";
}

// However the line ends (a close, a failed open after the settings were made, the line's
// end), the device gets back exactly the settings it was found with, HUPCL included.
TEST_F(TtyLineTest, TheDeviceGetsBackTheSettingsItWasFoundWith) {
    termios found{};
    ASSERT_EQ(tcgetattr(slave_holder, &found), 0);
    cfsetispeed(&found, B2400);
    cfsetospeed(&found, B2400);
    // Starts far from raw mode, with echo, line editing and HUPCL on, so a missing restore would
    // show.
    found.c_cflag = (found.c_cflag & ~CSIZE) | CS7 | PARENB | HUPCL;
    found.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave_holder, TCSANOW, &found), 0);
    // Read back, since a driver may keep something else than it was asked for: a pty stays at 8
    // data bits without parity, whatever CS7 and PARENB say.
    ASSERT_EQ(tcgetattr(slave_holder, &found), 0);
    const auto same_as_found = [&](const char* after) {
        termios now{};
        ASSERT_EQ(tcgetattr(slave_holder, &now), 0);
        EXPECT_EQ(now.c_iflag, found.c_iflag) << after;
        EXPECT_EQ(now.c_oflag, found.c_oflag) << after;
        EXPECT_EQ(now.c_cflag, found.c_cflag) << after;
        EXPECT_EQ(now.c_lflag, found.c_lflag) << after;
        EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found)) << after;
        // c_cc is an array, compared as one string of known length so that a 0 in it does not end
        // the comparison.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.c_cc), sizeof now.c_cc),
                  std::string(reinterpret_cast<const char*>(found.c_cc), sizeof found.c_cc))
            << after;
    };
    {
        auto line = make_line(slave_path + ":9600:8N1");
        ASSERT_TRUE(test_support::succeeded(line->open()));
        termios held{};
        tcgetattr(slave_holder, &held);
        EXPECT_EQ(held.c_cflag & HUPCL, 0u) << "HUPCL is off while the line holds the device";
        EXPECT_EQ(cfgetospeed(&held), speed_t(B9600));
        line->close();
        same_as_found("close");
    }
    {
        // Here only acquire() changes the settings, so it is the destructor at the end of the
        // block that must restore them.
        auto line = make_line(slave_path);
        ASSERT_TRUE(test_support::succeeded(line->acquire()));
        // The line's end without the program ever opening the port.
    }
    same_as_found("the line's end");
}

TEST_F(TtyLineTest, GivenSpeedIsSet) {
    auto line = make_line(slave_path + ":9600");
    ASSERT_TRUE(test_support::succeeded(line->open()));
    termios after{};
    tcgetattr(slave_holder, &after);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B9600));
}

// A pty always reads 8N1, so the character format is checked on the settings themselves.
TEST(TtyLineSettings, GivenFormatReplacesTheDevicesOwn) {
    // Parity in termios flags: even is PARENB alone and odd adds PARODD; with CMSPAR the same two
    // become space and mark. Two stop bits are CSTOPB.
    const struct {
        const char* line;
        tcflag_t expected;
    } cases[] = {
        {"/dev/x:9600:8N1", CS8},
        {"/dev/x:9600:7E1", CS7 | PARENB},
        {"/dev/x:9600:7O2", CS7 | PARENB | PARODD | CSTOPB},
        {"/dev/x:9600:8M1", CS8 | PARENB | PARODD | CMSPAR},
        {"/dev/x:9600:8S1", CS8 | PARENB | CMSPAR},
        {"/dev/x:9600:5N2", CS5 | CSTOPB},
    };
    constexpr tcflag_t format_bits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const auto& c : cases) {
        const base::Result<lines::TtyLineOptions> parsed = lines::parse_tty_line(c.line);
        ASSERT_TRUE(test_support::succeeded(parsed)) << c.line;
        const lines::TtyLineOptions& options = parsed.value();
        termios tio{};
        tio.c_cflag = CS6 | PARENB | CSTOPB | HUPCL;  // whatever the device had
        // The start value has six data bits, parity and two stop bits, so 8N1 passes only if the
        // old bits are cleared and not just added to.
        lines::apply_line_settings(tio, options);
        EXPECT_EQ(tio.c_cflag & format_bits, c.expected) << c.line;
        EXPECT_EQ(tio.c_cflag & HUPCL, 0u) << c.line;
    }
    // With no format given, the device's CS7 and PARENB must come through untouched.
    const base::Result<lines::TtyLineOptions> parsed = lines::parse_tty_line("/dev/x:9600");
    ASSERT_TRUE(test_support::succeeded(parsed));
    const lines::TtyLineOptions& keep = parsed.value();
    termios tio{};
    tio.c_cflag = CS7 | PARENB;
    lines::apply_line_settings(tio, keep);
    EXPECT_EQ(tio.c_cflag & format_bits, tcflag_t(CS7 | PARENB))
        << "a speed alone keeps the format";
}

TEST_F(TtyLineTest, CarriesEveryByteValueBothWays) {
    auto line = make_line(slave_path);
    ASSERT_TRUE(test_support::succeeded(line->open()));
    // The 0 is added on its own because it would end a literal. With output processing on, the LF
    // could go out as CR LF.
    const std::string out = std::string("AT&f\r") + '\0' + "\xff\x13\x0b\n";
    for (char c : out)
        ASSERT_TRUE(line->transmit(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(read_master(), out);

    // The CRs in here would become LFs if ICRNL were still on.
    const std::string in = std::string("\r\nOK\r\n") + '\0' + "\xe3\xff";
    ASSERT_EQ(write(master, in.data(), in.size()), ssize_t(in.size()));
    pollfd ready{line->poll_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 2000), 1);
    line->poll();
    EXPECT_EQ(recorder.received, in);
}

TEST_F(TtyLineTest, PtyWithoutModemLinesReadsCarrierOnAndSaysSoOnce) {
    auto line = make_line(slave_path);
    // Captured from before open() to after close(), so a repeat at any step is counted.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(test_support::succeeded(line->open()));
    EXPECT_FALSE(line->has_modem_lines());
    EXPECT_EQ(line->initial_status(), all_on);
    line->set_control(0);  // skipped, no failure
    line->set_control(uart::mcr_bits::dtr | uart::mcr_bits::rts);
    EXPECT_FALSE(line->lost());
    line->close();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no modem-control lines"), std::string::npos) << said;
    // First and last match at the same place means that the message came once.
    EXPECT_EQ(said.find("no modem-control lines"), said.rfind("no modem-control lines")) << said;
    EXPECT_TRUE(recorder.statuses.empty()) << "a pty's lines must not change";
}

// Taken before the program runs: locked under both of a link's names, set up (HUPCL off at
// once, so that no way out drops DTR), but nothing reaches the port until the program opens it.
TEST_F(TtyLineTest, AnAcquiredDeviceIsHeldAndHandedToThePortWhenOpened) {
    termios before{};
    tcgetattr(slave_holder, &before);
    before.c_cflag |= HUPCL;
    tcsetattr(slave_holder, TCSANOW, &before);
    TempDir links;
    const std::string link = links.path() + "/modem";
    ASSERT_EQ(symlink(slave_path.c_str(), link.c_str()), 0);
    // One lock for the device the link leads to and one for the link's own name, so that others
    // are kept out by either.
    const std::string locks_of[] = {locks.path() + "/" + lines::lock_file_name(slave_path),
                                    locks.path() + "/LCK..modem"};

    auto line = make_line(link);
    ASSERT_TRUE(test_support::succeeded(line->acquire()));
    for (const std::string& lock : locks_of) {
        EXPECT_EQ(read_file(lock).find(std::to_string(getpid())) != std::string::npos, true)
            << lock;
    }
    termios held{};
    tcgetattr(slave_holder, &held);
    EXPECT_EQ(held.c_cflag & HUPCL, 0u);
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO), 0u) << "the modem's answers would be echoed";
    EXPECT_LT(line->poll_fd(), 0) << "the port is not open yet";
    ASSERT_EQ(write(master, "RING\r\n", 6), 6);  // before the program opened the port

    // What came in between acquire() and open() is dropped: RING is gone and only OK arrives,
    // where a TCP line would deliver both.
    ASSERT_TRUE(test_support::succeeded(line->open()));
    ASSERT_GE(line->poll_fd(), 0);
    ASSERT_EQ(write(master, "OK\r\n", 4), 4);
    test_support::take_in(*line);
    EXPECT_EQ(recorder.received, "OK\r\n") << "no UART saw what came before";

    line->close();
    for (const std::string& lock : locks_of) {
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << lock << " outlived close()";
    }
}

TEST_F(TtyLineTest, SecondHolderIsRefusedWhileTheFirstHoldsTheDevice) {
    auto first = make_line(slave_path);
    ASSERT_TRUE(test_support::succeeded(first->open()));
    auto second = make_line(slave_path);
    // Both lines live in this process, and the second is refused all the same: the message names
    // this very process as the holder.
    const std::string error = second->open().error();
    EXPECT_NE(error.find(slave_path), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(getpid())), std::string::npos) << error;
    first->close();
    // The refused line is not spoiled: the same object opens once the lock is free.
    EXPECT_TRUE(test_support::succeeded(second->open()));
}

TEST_F(TtyLineTest, OpenFailuresNameTheDeviceAndLeaveNothingBehind) {
    TempDir dir;
    const std::string file = dir.write_file("plain", "");
    // A missing path, a regular file and a directory: the last two exist but have no terminal
    // settings.
    const struct {
        std::string path;
        const char* cause;
    } cases[] = {
        {dir.path() + "/ttyUSB9", "no such device"},
        {file, "not a terminal device"},
        {dir.path(), "not a terminal device"},
    };
    for (const auto& c : cases) {
        auto line = make_line(c.path);
        const std::string error = line->open().error();
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        EXPECT_LT(line->poll_fd(), 0) << c.path;
        // Any lock taken on the way to the failure has to be gone again.
        const std::string lock = locks.path() + "/" + lines::lock_file_name(c.path);
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << "lock left behind for " << c.path;
    }
}

TEST_F(TtyLineTest, DeviceThatGoesAwayIsCarrierLossSaidAtTheEnd) {
    auto line = make_line(slave_path);
    ASSERT_TRUE(test_support::succeeded(line->open()));
    close(master);  // the far end vanishes, as a USB adapter pulled out
    master = -1;
    line->poll();
    EXPECT_TRUE(line->lost());
    ASSERT_FALSE(recorder.statuses.empty());
    EXPECT_EQ(recorder.statuses.back() & uart::msr_bits::dcd, 0);
    EXPECT_LT(line->poll_fd(), 0) << "a dead descriptor would keep the machine awake";
    EXPECT_TRUE(line->transmit('A')) << "bytes to a lost line are dropped, not held";

    testing::internal::CaptureStderr();
    // The capture starts after the loss, so the message has to come from close().
    line->close();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(slave_path + " went away"), std::string::npos) << said;
    const std::string lock = locks.path() + "/" + lines::lock_file_name(slave_path);
    EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST_F(TtyLineTest, BlockedOutputHoldsTheTransmitterBack) {
    auto line = make_line(slave_path);
    ASSERT_TRUE(test_support::succeeded(line->open()));
    // Nobody reads the far end: the device's buffer fills and the line stops taking bytes.
    int taken = 0;
    // transmit() must return false when the buffer is full and not wait. The bound of 1048576
    // bytes ends the loop if it keeps accepting.
    while (taken < (1 << 20) && line->transmit('x'))
        ++taken;
    ASSERT_LT(taken, 1 << 20) << "the line never pushed back";
    EXPECT_FALSE(line->transmit('y'));
    // Draining the master makes room again, and the next byte is taken without reopening the line.
    read_master();  // the far end catches up
    EXPECT_TRUE(line->transmit('z'));
}

}  // namespace
