#include "lines/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/run_program.h"
#include "support/status_assert.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

std::string hdb(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

// A process that is alive until the test ends it.
struct LiveProcess {
    pid_t pid = fork();
    LiveProcess() {
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~LiveProcess() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The pid of a process that has ended and been reaped.
int dead_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(LockFileName, NamesTheDeviceBelowDev) {
    EXPECT_EQ(lines::lock_file_name("/dev/null"), "LCK..null");
    EXPECT_EQ(lines::lock_file_name("/dev/pts/ptmx"), "LCK..pts_ptmx");
    EXPECT_EQ(lines::lock_file_name("/dev/ttyUSB7"), "LCK..ttyUSB7");  // need not exist

    TempDir dir;
    const std::string link = dir.path() + "/modem";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(lines::lock_file_name(link), "LCK..null");  // every name of a device, one lock
}

TEST(LockFileContents, ParsesTheAsciiPid) {
    const struct {
        const char* contents;
        int pid;
    } cases[] = {
        {"      4321\n", 4321},
        {"4321", 4321},
        {"4321\n", 4321},
        {"", 0},
        {"\n", 0},
        {"minicom\n", 0},
        {"12ab\n", 0},
        {"-5\n", 0},
        {"99999999999\n", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines::parse_lock_pid(c.contents), c.pid) << '"' << c.contents << '"';
    }
}

TEST(DeviceLock, WritesOurPidInHdbFormatAndRemovesItAtRelease) {
    TempDir dir;
    const std::string lock = dir.path() + "/LCK..null";
    {
        lines::DeviceLock device_lock({dir.path()});
        ASSERT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
        EXPECT_EQ(device_lock.file_path(), lock);
        EXPECT_EQ(read_file(lock), hdb(getpid()));
        EXPECT_EQ(device_lock.notice(), "");
    }
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock outlived its holder";
}

TEST(DeviceLock, LiveLockOfAnotherProcessRefusesNamingItsPid) {
    TempDir dir;
    LiveProcess other;
    const std::string lock = dir.write_file("LCK..null", hdb(other.pid));
    lines::DeviceLock device_lock({dir.path()});
    const std::string error = device_lock.lock_file("/dev/null").error();
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(other.pid)), std::string::npos) << error;
    EXPECT_FALSE(device_lock.holds_file());
    device_lock.release();
    EXPECT_EQ(read_file(lock), hdb(other.pid)) << "another program's lock was touched";
}

TEST(DeviceLock, LiveLockInALaterDirectoryAlsoRefuses) {
    TempDir first, second;
    LiveProcess other;
    second.write_file("LCK..null", hdb(other.pid));
    lines::DeviceLock device_lock({first.path(), second.path()});
    EXPECT_FALSE(device_lock.lock_file("/dev/null").ok());
}

TEST(DeviceLock, StaleOrGarbledLockIsCleared) {
    for (const std::string& stale : {hdb(dead_pid()), std::string("garbage\n"), std::string()}) {
        TempDir dir;
        const std::string lock = dir.write_file("LCK..null", stale);
        lines::DeviceLock device_lock({dir.path()});
        EXPECT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null"))) << stale;
        EXPECT_EQ(read_file(lock), hdb(getpid())) << stale;
    }
}

TEST(DeviceLock, UnwritableLockDirectoryIsSaidAndDoesNotRefuse) {
    TempDir dir;
    lines::DeviceLock device_lock({dir.path() + "/missing"});
    EXPECT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
    EXPECT_FALSE(device_lock.holds_file());
    EXPECT_NE(device_lock.notice().find("flock alone"), std::string::npos) << device_lock.notice();
}

TEST(DeviceLock, FlockHeldElsewhereRefusesNamingTheHolder) {
    TempDir dir;
    const std::string device = dir.write_file("device", "");
    const int holder = open(device.c_str(), O_RDONLY);
    const int ours = open(device.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    lines::DeviceLock device_lock({dir.path()});
    const std::string error = device_lock.lock_device(ours, device).error();
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(getpid())), std::string::npos) << error;

    flock(holder, LOCK_UN);
    EXPECT_TRUE(test_support::succeeded(device_lock.lock_device(ours, device)));
    close(holder);
    close(ours);
}

TEST(DeviceLock, ReleaseAllRemovesHeldLocksForTheSignalPath) {
    TempDir dir;
    lines::DeviceLock device_lock({dir.path()});
    ASSERT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
    lines::release_all_device_locks();
    EXPECT_NE(access(device_lock.file_path().c_str(), F_OK), 0);
}

}  // namespace
