/*
 * Checks the lock files and the flock that guard a serial device, against real files, links and
 * processes. The early tests cover the pure parts, the lock names for a path and the pid read from
 * a lock's contents; the later ones take a DeviceLock in a temporary directory and look at what is
 * left on disk. Children made by fork supply pids known to be alive or dead, which is what decides
 * between refusing and clearing a lock. Inner blocks end a DeviceLock's life early, so that the
 * checks after them see the state its destructor leaves.
 */
#include "lines/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/status_assert.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

// The pid is right-aligned in ten columns and closed by a newline, so 4321 becomes six blanks,
// "4321" and "\n": eleven characters, which fit the buffer with their NUL.
std::string hdb(int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    return text;
}

// A process that is alive until the test ends it (or the test process itself ends).
struct LiveProcess {
    // The fork happens in this initializer, before the constructor's body, so both processes run
    // that body and the child is the one that sees 0.
    pid_t pid = fork();
    LiveProcess() {
        if (pid == 0) {
            // Covers the ends at which no destructor runs, such as the alarm that kills a hanging
            // test: the kernel then kills the child as well.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            pause();
            // Should pause() return, the child must leave here and not go on into the test as a
            // second copy of it.
            _exit(0);
        }
    }
    ~LiveProcess() {
        kill(pid, SIGKILL);
        // Reaping the child keeps it from staying behind as a zombie, whose pid would still exist.
        waitpid(pid, nullptr, 0);
    }
};

// The pid of a process that has ended and been reaped.
int dead_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    // Without the wait the child would remain a zombie, and a probe of its pid would still find a
    // process.
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(LockFileName, NamesTheDeviceBelowDev) {
    EXPECT_EQ(lines::lock_file_name("/dev/null"), "LCK..null");
    // Only the leading "/dev/" goes; a slash further down becomes an underscore, since the name
    // must be a single file in the lock directory.
    EXPECT_EQ(lines::lock_file_name("/dev/pts/ptmx"), "LCK..pts_ptmx");
    EXPECT_EQ(lines::lock_file_name("/dev/ttyUSB7"), "LCK..ttyUSB7");  // need not exist

    TempDir dir;
    const std::string link = dir.path() + "/modem";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(lines::lock_file_name(link), "LCK..null");  // every name of a device, one lock
}

TEST(LockFileName, ALinkIsLockedUnderItsOwnNameAsWell) {
    TempDir dir;
    const std::string link = dir.path() + "/modem";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    const std::string plain = dir.write_file("plain", "");
    // The order of the names counts, as the vectors are compared whole: the device the link leads
    // to comes first, then the link's own name. A path that is no link yields one name, also
    // outside /dev.
    const struct {
        std::string path;
        std::vector<std::string> names;
    } cases[] = {
        {"/dev/null", {"LCK..null"}},
        {link, {"LCK..null", "LCK..modem"}},
        {plain, {"LCK..plain"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines::lock_file_names(c.path), c.names) << c.path;
    }
}

TEST(LockFileContents, ParsesTheAsciiPid) {
    // 0 stands for "no pid in here". Leading blanks and a missing newline are accepted, but digits
    // followed by letters are not cut short to a number ("12ab" is 0, not 12), and neither a
    // negative number nor one too large for an int gets through.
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
        // The block ends this object's life before the last check, so it is the destructor that
        // has to remove the file.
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
    // Nothing is held after the refusal, so this release must leave the file at the lock path as
    // it is.
    device_lock.release();
    EXPECT_EQ(read_file(lock), hdb(other.pid)) << "another program's lock was touched";
}

TEST(DeviceLock, LiveLockInALaterDirectoryAlsoRefuses) {
    TempDir first, second;
    LiveProcess other;
    // The first directory stays empty and writable: a lock that looked only there would be
    // granted.
    second.write_file("LCK..null", hdb(other.pid));
    lines::DeviceLock device_lock({first.path(), second.path()});
    EXPECT_FALSE(device_lock.lock_file("/dev/null").ok());
}

TEST(DeviceLock, StaleOrGarbledLockIsCleared) {
    // Three contents that name no living process: the pid of a reaped child, text without a
    // number, and an empty file. Each gets a directory of its own, so no lock from the round
    // before is in the way.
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
    // The directory is never created, so no lock file can be written. That still counts as
    // success, and only holds_file() and the notice tell the caller that the file is lacking.
    lines::DeviceLock device_lock({dir.path() + "/missing"});
    EXPECT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
    EXPECT_FALSE(device_lock.holds_file());
    EXPECT_NE(device_lock.notice().find("flock alone"), std::string::npos) << device_lock.notice();
}

// The old temporary name, LTMP.<pid>, could be foreseen: whatever stands there now must be
// neither followed nor written into nor removed.
TEST(DeviceLock, PlantedTemporaryFilesAreNeitherFollowedNorReused) {
    TempDir dir;
    TempDir elsewhere;
    const std::string victim = elsewhere.write_file("victim", "precious\n");
    const std::string temp_name = "LTMP." + std::to_string(getpid());
    // The first round plants a link to the victim, the second a plain file under the same name.
    // The victim is checked in both.
    for (const bool as_link : {true, false}) {
        const std::string planted = dir.path() + "/" + temp_name;
        if (as_link) {
            ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        } else {
            dir.write_file(temp_name, "planted\n");
        }
        {
            lines::DeviceLock device_lock({dir.path()});
            ASSERT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
            EXPECT_EQ(read_file(dir.path() + "/LCK..null"), hdb(getpid()));
            struct stat st {};
            ASSERT_EQ(stat((dir.path() + "/LCK..null").c_str(), &st), 0);
            // The mask drops the file type bits of st_mode and leaves the permissions.
            EXPECT_EQ(st.st_mode & 0777, 0644u) << "others must be able to read the pid";
        }
        EXPECT_EQ(read_file(victim), "precious\n") << (as_link ? "link" : "file");
        // read_file goes through the link, so in the first round the planted name shows the
        // victim's text.
        EXPECT_EQ(read_file(planted), as_link ? "precious\n" : "planted\n");
        // Succeeds only if the planted name is still there, and also clears it for the next round.
        EXPECT_EQ(unlink(planted.c_str()), 0) << "the planted name was removed";
        EXPECT_NE(access((dir.path() + "/LCK..null").c_str(), F_OK), 0);
    }
}

TEST(DeviceLock, DirectoryAtTheLockPathLeavesTheFlockAloneAndSaysSo) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/LCK..null").c_str(), 0755), 0);
    lines::DeviceLock device_lock({dir.path()});
    EXPECT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
    EXPECT_FALSE(device_lock.holds_file());
    EXPECT_NE(device_lock.notice().find("LCK..null is a directory"), std::string::npos)
        << device_lock.notice();
    EXPECT_NE(device_lock.notice().find("flock alone"), std::string::npos) << device_lock.notice();
}

// The process's peak resident memory so far, in KiB.
long peak_memory_kib() {
    struct rusage usage {};
    // ru_maxrss is a high-water mark that never falls, so the difference of two readings shows
    // only growth beyond the earlier peak.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Anyone may plant anything at a lock path. What is no regular file is never opened for a
// blocking read nor followed, and is no lock: the flock alone guards the device, and the
// notice says why. A regular file is read no further than a lock's length, however large.
TEST(DeviceLock, WhatIsNoLockFileAtTheLockPathNeitherHangsNorFillsMemory) {
    // A read that blocks ends the test here instead of at the test runner's timeout.
    constexpr unsigned hang_guard_seconds = 60;
    // 8 GiB in length, though ftruncate allocates no data blocks for it; reading it whole would
    // pass the margin below, 16384 KiB or 16 MiB, many times over.
    constexpr off_t huge_sparse_file = off_t{8} << 30;
    constexpr long memory_margin_kib = 16 << 10;
    TempDir elsewhere;
    LiveProcess other;
    // The link's target holds a living pid on purpose: code that followed the link would refuse
    // the device, where the case expects success with a notice.
    const std::string live_lock = elsewhere.write_file("live", hdb(other.pid));
    const struct {
        const char* what;
        std::function<void(const std::string& lock)> plant;
        const char* notice;  // empty: our lock replaces what stood there
    } cases[] = {
        {"a FIFO with no writer",
         [](const std::string& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); },
         "LCK..null is a FIFO, not a lock file"},
        {"a link to a live process's lock",
         [&](const std::string& lock) { ASSERT_EQ(symlink(live_lock.c_str(), lock.c_str()), 0); },
         "LCK..null is a symbolic link, not a lock file"},
        {"a dangling link",
         [&](const std::string& lock) {
             ASSERT_EQ(symlink((elsewhere.path() + "/gone").c_str(), lock.c_str()), 0);
         },
         "LCK..null is a symbolic link, not a lock file"},
        {"a huge sparse file",
         [&](const std::string& lock) {
             const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, huge_sparse_file), 0);
             close(fd);
         },
         ""},
        {"a live pid followed by a huge tail",
         [&](const std::string& lock) {
             const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             // Writes exactly one lock's length; the ftruncate after it adds the tail, which reads
             // as zeros.
             ASSERT_EQ(write(fd, hdb(other.pid).data(), lines::hdb_lock_length),
                       static_cast<ssize_t>(lines::hdb_lock_length));
             ASSERT_EQ(ftruncate(fd, huge_sparse_file), 0);
             close(fd);
         },
         nullptr},  // refused: the pid is read, the tail is not
    };
    // SIGALRM is left at its default action, which ends the process. The alarm(0) after the loop
    // cancels it, so that it can't strike a later test.
    alarm(hang_guard_seconds);
    for (const auto& c : cases) {
        TempDir dir;
        const std::string lock = dir.path() + "/LCK..null";
        c.plant(lock);
        // Taken after planting, so that memory used to set the case up is not charged to the lock.
        const long memory_before = peak_memory_kib();
        lines::DeviceLock device_lock({dir.path()});
        const base::Status status = device_lock.lock_file("/dev/null");
        EXPECT_LT(peak_memory_kib() - memory_before, memory_margin_kib) << c.what;
        // A null notice marks the case that must be refused, and it has to be told apart before
        // c.notice[0] is read.
        if (c.notice == nullptr) {
            EXPECT_NE(status.error().find("process " + std::to_string(other.pid)),
                      std::string::npos)
                << c.what << ": " << status.error();
            continue;
        }
        ASSERT_TRUE(test_support::succeeded(status)) << c.what;
        if (c.notice[0] == '\0') {
            EXPECT_EQ(read_file(lock), hdb(getpid())) << c.what;
            EXPECT_EQ(device_lock.notice(), "") << c.what;
            continue;
        }
        EXPECT_FALSE(device_lock.holds_file()) << c.what;
        EXPECT_NE(device_lock.notice().find(c.notice), std::string::npos)
            << c.what << ": " << device_lock.notice();
        EXPECT_NE(device_lock.notice().find("flock alone"), std::string::npos) << c.what;
        struct stat st {};
        // lstat looks at the name itself; stat would fail on the dangling link even though it is
        // still in place.
        EXPECT_EQ(lstat(lock.c_str(), &st), 0) << c.what << ": what was planted was removed";
    }
    alarm(0);
    EXPECT_EQ(read_file(live_lock), hdb(other.pid)) << "a link was followed into another file";
}

TEST(DeviceLock, ALinkTakesBothNamesAndALockOnEitherRefuses) {
    TempDir dir;
    TempDir links;
    const std::string link = links.path() + "/modem";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    {
        lines::DeviceLock device_lock({dir.path()});
        ASSERT_TRUE(test_support::succeeded(device_lock.lock_file(link)));
        EXPECT_EQ(device_lock.file_paths(), (std::vector<std::string>{dir.path() + "/LCK..null",
                                                                      dir.path() + "/LCK..modem"}));
        EXPECT_EQ(read_file(dir.path() + "/LCK..modem"), hdb(getpid()));
        EXPECT_EQ(read_file(dir.path() + "/LCK..null"), hdb(getpid()));
    }
    EXPECT_NE(access((dir.path() + "/LCK..modem").c_str(), F_OK), 0);
    EXPECT_NE(access((dir.path() + "/LCK..null").c_str(), F_OK), 0);

    // Another program that opened the link and locked only its name.
    LiveProcess other;
    // Only the link's name is taken, while LCK..null is free. Since that name comes first in the
    // list, a refusal on the second must not leave a file for the first.
    dir.write_file("LCK..modem", hdb(other.pid));
    lines::DeviceLock device_lock({dir.path()});
    const std::string refused = device_lock.lock_file(link).error();
    EXPECT_NE(refused.find("process " + std::to_string(other.pid)), std::string::npos) << refused;
    EXPECT_NE(access((dir.path() + "/LCK..null").c_str(), F_OK), 0) << "half a lock left";
}

TEST(DeviceLock, FlockHeldElsewhereRefusesNamingTheHolder) {
    TempDir dir;
    const std::string device = dir.write_file("device", "");
    const int holder = open(device.c_str(), O_RDONLY);
    // A second open() gives a separate open file description, and flock conflicts between those
    // even within one process. That is why the holder named below is this very process.
    const int ours = open(device.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    lines::DeviceLock device_lock({dir.path()});
    const std::string error = device_lock.lock_device(ours, device).error();
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(getpid())), std::string::npos) << error;

    flock(holder, LOCK_UN);
    // The same object and descriptor are used again: a refusal must not spoil a later attempt once
    // the device is free.
    EXPECT_TRUE(test_support::succeeded(device_lock.lock_device(ours, device)));
    close(holder);
    close(ours);
}

TEST(DeviceLock, ReleaseAllRemovesHeldLocksForTheSignalPath) {
    TempDir dir;
    lines::DeviceLock device_lock({dir.path()});
    ASSERT_TRUE(test_support::succeeded(device_lock.lock_file("/dev/null")));
    // device_lock is still in scope, so its destructor can't be what removed the file.
    lines::release_all_device_locks();
    EXPECT_NE(access(device_lock.file_path().c_str(), F_OK), 0);
}

}  // namespace
