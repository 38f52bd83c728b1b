// The serial devices --list shows, from a tree of its own: which names are listed, what each
// is, who uses it, and that nothing is opened to tell.
#include "lines/serial_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"

namespace {

TEST(SerialDevices, ListsThePortsAdaptersModemsAndStableNamesWithTheirUsers) {
    test_support::TempDir root;
    const std::string dev = root.path() + "/dev";
    const std::string sys = root.path() + "/sys";
    const std::string locks = root.path() + "/locks";
    for (const std::string& dir : {dev, dev + "/serial", dev + "/serial/by-id", sys, locks}) {
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    }
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyACM0", "tty0", "ttyUSB"}) {
        root.write_file(std::string("dev/") + name, "");
    }
    // A FIFO blocks whoever opens it to read: a listing that opened devices would hang here.
    ASSERT_EQ(mkfifo((dev + "/ttyUSB0").c_str(), 0600), 0);
    ASSERT_EQ(symlink("../../ttyUSB0", (dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0").c_str()),
              0);
    ASSERT_EQ(symlink("../../ttyUSB7", (dev + "/serial/by-id/usb-gone-if00").c_str()), 0);
    // ttyS0 has a 16550A, ttyS1 no UART, ttyS10 a type the list has no name for.
    for (const auto& [port, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS10", "99"}}) {
        ASSERT_EQ(mkdir((sys + "/" + port).c_str(), 0755), 0);
        root.write_file(std::string("sys/") + port + "/type", std::string(type) + "\n");
    }
    // ttyUSB0 is locked by this process's lock file, ttyACM0 held by its flock.
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", getpid());
    root.write_file("locks/LCK..ttyUSB0", pid);
    const int held = open((dev + "/ttyACM0").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    setenv("TRELLMOD_LOCK_DIR", locks.c_str(), 1);

    const std::vector<lines::SerialDevice> devices = lines::list_serial_devices({dev, sys});
    unsetenv("TRELLMOD_LOCK_DIR");
    close(held);
    const std::string me = "process " + std::to_string(getpid());
    const struct {
        std::string path;
        std::string target;
        std::string kind;
        std::string user;  // a part of it; empty: free
    } expected[] = {
        {dev + "/ttyS0", "", "16550A UART", ""},
        {dev + "/ttyS10", "", "UART of type 99", ""},
        {dev + "/ttyUSB0", "", "USB serial adapter", "locked by " + me},
        {dev + "/ttyACM0", "", "USB modem (CDC ACM)", "held by " + me},
        {dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0", dev + "/ttyUSB0", "", "locked by " + me},
        {dev + "/serial/by-id/usb-gone-if00", "(nothing)", "", ""},
    };
    ASSERT_EQ(devices.size(), std::size(expected)) << lines::serial_devices_text(devices);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].path, expected[i].path);
        EXPECT_EQ(devices[i].target, expected[i].target) << devices[i].path;
        EXPECT_EQ(devices[i].kind, expected[i].kind) << devices[i].path;
        if (expected[i].user.empty()) {
            EXPECT_EQ(devices[i].user, "") << devices[i].path;
        } else {
            EXPECT_EQ(devices[i].user.rfind(expected[i].user, 0), 0u) << devices[i].user;
        }
    }
    const std::string text = lines::serial_devices_text(devices);
    EXPECT_NE(text.find("usb-FTDI_FT232R-if00-port0  -> " + dev + "/ttyUSB0, locked by"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("16550A UART, free\n"), std::string::npos) << text;
}

TEST(SerialDevices, AMachineWithoutAnySaysSo) {
    test_support::TempDir root;
    EXPECT_EQ(lines::serial_devices_text(lines::list_serial_devices({root.path(), root.path()})),
              "no serial devices found (ttyS* with a UART, ttyUSB*, ttyACM*, /dev/serial/by-id)\n");
    const test_support::RunResult listed = test_support::run_trellmod({"--list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.stderr_text;
    EXPECT_FALSE(listed.stdout_text.empty());
}

}  // namespace
