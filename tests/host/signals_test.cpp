// The ways out that skip the run's ending: a second termination signal, and a crash. Each
// must still give the terminal back (the restore callback), write the trace's buffered events
// and remove the device lock files.
#include "host/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "lines/trace_format.h"
#include "lines/trace_line.h"
#include "lines/uucp_lock.h"
#include "support/run_program.h"

namespace {

// Where the restore callback leaves its mark; opened before the child is forked.
int restore_mark_fd = -1;

void mark_restored() {
    (void)!write(restore_mark_fd, "restored", 8);
}

TEST(SignalEndings, SkippedEndingStillRestoresAndUnlocks) {
    struct Case {
        std::string name;
        std::function<void()> end;
        std::function<bool(int)> ended_as;  // the process's wait status
    };
    const auto second_term = [] {
        host::install_signal_handlers(mark_restored);
        raise(SIGTERM);  // only noted: the orderly path would act on it
        raise(SIGINT);   // the emergency way out, with the first signal's exit code
    };
    const auto crash = [] {
        host::install_crash_handlers(mark_restored);
        raise(SIGABRT);
    };
    const Case cases[] = {
        {"second signal", second_term, ::testing::ExitedWithCode(128 + SIGTERM)},
        {"crash", crash, ::testing::KilledBySignal(SIGABRT)},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const std::string mark = dir.path() + "/mark";
        restore_mark_fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(restore_mark_fd, 0);
        const std::string lock_path = dir.path() + "/" + lines::lock_file_name("/dev/null");
        const std::string trace_path = dir.path() + "/trace";
        const auto run = [&] {
            lines::DeviceLock lock({dir.path()});
            if (!lock.lock_file("/dev/null").ok() || !lock.holds_file()) _exit(99);
            auto trace = lines::TraceFile::open(trace_path);
            if (!trace.ok()) _exit(97);
            trace.value()->write_event(base::nanos_per_ms, "com1", "dtr 1");  // still buffered
            c.end();
            _exit(98);  // neither way out ended the process
        };
        EXPECT_EXIT(run(), c.ended_as, "") << c.name;
        close(restore_mark_fd);
        EXPECT_EQ(test_support::read_file(mark), "restored") << c.name;
        EXPECT_NE(access(lock_path.c_str(), F_OK), 0) << c.name << ": the lock file stayed";
        EXPECT_EQ(test_support::read_file(trace_path),
                  std::string(lines::trace_format::header_line) + "\n    0.001000 com1 dtr 1\n")
            << c.name;
    }
}

}  // namespace
