#include "host/bank/processes.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string_view>

#include "base/program_name.h"
#include "host/bank/progress.h"

namespace host::bank {
namespace {

// The code a run whose bank went before it began exits with.
constexpr int bank_gone_code = 127;
constexpr std::size_t read_chunk = 4096;
// Above the standard streams and the channels' places.
constexpr int first_free_fd = 10;
constexpr std::array<int, 3> termination_signals{SIGINT, SIGTERM, SIGHUP};
// A large bank's runs are made by starters, one for every runs_per_starter runs, at most
// max_starters of them (bench/startup_bench.cpp measures a 256-line bank).
constexpr std::size_t runs_per_starter = 16;
constexpr std::size_t max_starters = 8;
// The cause of a start whose starter ended before it told of it.
constexpr int start_unreported = -1;

volatile sig_atomic_t first_signal = 0;
int signal_pipe[2] = {-1, -1};

void on_signal(int signal_number) {
    if (first_signal == 0) {
        first_signal = signal_number;
    }
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(signal_pipe[1], &byte, 1);
}

// Every signal's action as a program the bank started anew would find it: one the bank
// catches back at its default, one it ignores still ignored.
void default_signal_actions() {
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
            current.sa_handler != SIG_IGN) {
            ::signal(s, SIG_DFL);
        }
    }
}

void close_all(std::initializer_list<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Closes every descriptor from first to last (none past the limit), one by one where the
// kernel has no close_range.
void close_between(int first, unsigned last) {
    if (::close_range(static_cast<unsigned>(first), last, 0) == 0) {
        return;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (rlim_t fd = static_cast<rlim_t>(first); fd <= last && fd < limit.rlim_cur; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// Closes every descriptor from first on: the bank's own are not the run's.
void close_from(int first) {
    close_between(first, ~0U);
}

// Puts the run's descriptors in their places and closes every other but the standard
// streams. Every source moves above the places first, so that no dup2 overwrites a
// descriptor still to be moved (a pipe may have been given 3 or 4 itself).
void own_descriptors(const ChildStreams& streams, int progress_write, int go_read) {
    struct Move {
        int from;
        int to;
    };
    Move moves[] = {{progress_write, child_progress_fd},
                    {go_read, child_go_fd},
                    {streams.stdin_fd, STDIN_FILENO},
                    {streams.stdout_fd, STDOUT_FILENO},
                    {streams.stderr_fd, STDERR_FILENO}};
    for (Move& move : moves) {
        if (move.from >= 0) {
            move.from = ::fcntl(move.from, F_DUPFD_CLOEXEC, first_free_fd);
        }
    }
    for (const Move& move : moves) {
        if (move.from >= 0) {
            ::dup2(move.from, move.to);
        }
    }
    if (go_read < 0) {
        ::close(child_go_fd);  // the gate has no go channel
    }
    close_from(child_go_fd + 1);
}

// In the process forked for a run: it leaves the bank's state behind (descriptors, signal
// actions, process group, name) and becomes the program started with args; it never returns.
[[noreturn]] void become_run(const std::vector<std::string>& args, const ChildStreams& streams,
                             int progress_write, int go_read, pid_t bank, const sigset_t& bank_mask,
                             RunEntry entry) {
    // A bank that ends without ending its runs (SIGKILL) still ends them: each is told as its
    // bank goes, and one whose bank went before this line never starts.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != bank) {
        ::_exit(bank_gone_code);
    }
    if (streams.own_process_group) {
        ::setpgid(0, 0);
    }
    default_signal_actions();
    own_descriptors(streams, progress_write, go_read);
    // Started under another name, the bank's copy would carry it to ps, pgrep and a lock's
    // holder.
    ::prctl(PR_SET_NAME, base::program_name());
    // Signals held back while the bank forked are taken now, at their default actions.
    sigprocmask(SIG_SETMASK, &bank_mask, nullptr);
    entry(args);
    ::_exit(bank_gone_code);  // the entry ends the process itself
}

// A run's start as it is made: what it is to be, its channels, then its process.
struct Start {
    const RunRequest* request = nullptr;
    int progress[2] = {-1, -1};
    int go[2] = {-1, -1};
    pid_t pid = -1;
    int cause = 0;  // why its process could not be made
};

// What the bank needs to make the processes: the starts, and what each run leaves behind.
struct Making {
    std::vector<Start>& starts;
    RunEntry entry;
    pid_t bank;
    sigset_t bank_mask;
};

// What a starter tells the bank of each run it made: its pid, or minus the error number.
struct StartReport {
    std::uint32_t index;
    std::int32_t pid_or_error;
};

// Makes the process of a run: a child of this process, or, from a starter, a child of the
// bank beside the starter (CLONE_PARENT), so that the bank waits for it and it sees the bank
// as its parent. Returns its pid, or -1 with errno set.
pid_t make_run_process(const Making& making, const Start& start, bool from_starter) {
    const pid_t pid = from_starter ? static_cast<pid_t>(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD,
                                                                  nullptr, nullptr, nullptr, 0))
                                   : ::fork();
    if (pid == 0) {
        become_run(start.request->args, start.request->streams, start.progress[1], start.go[0],
                   making.bank, making.bank_mask, making.entry);
    }
    return pid;
}

// A starter keeps the descriptors of its own runs alone, so that each run it makes has few to
// close: closing a large bank's every channel in every run was most of the runs' own time.
void keep_only_own_descriptors(const std::vector<Start>& starts, std::size_t first,
                               std::size_t step, int report) {
    std::vector<int> kept = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, report};
    for (std::size_t i = first; i < starts.size(); i += step) {
        const Start& start = starts[i];
        const ChildStreams& streams = start.request->streams;
        kept.insert(kept.end(), {start.progress[0], start.progress[1], start.go[0], start.go[1],
                                 streams.stdin_fd, streams.stdout_fd, streams.stderr_fd});
    }
    std::sort(kept.begin(), kept.end());
    int next = 0;  // the lowest descriptor not yet looked at
    for (int fd : kept) {
        if (fd > next) {
            close_between(next, static_cast<unsigned>(fd - 1));
        }
        next = std::max(next, fd + 1);
    }
    close_from(next);
}

// A starter: a copy of the bank that makes every step-th run from first on, tells the bank
// each one's pid, and ends. Several make a large bank's runs at once: a fork copies the
// forking process's memory map, so one process making them all makes them one by one.
[[noreturn]] void run_starter(const Making& making, std::size_t first, std::size_t step,
                              int report) {
    keep_only_own_descriptors(making.starts, first, step, report);
    for (std::size_t i = first; i < making.starts.size(); i += step) {
        const Start& start = making.starts[i];
        const pid_t pid = make_run_process(making, start, true);
        const StartReport told{static_cast<std::uint32_t>(i),
                               pid > 0 ? static_cast<std::int32_t>(pid) : -errno};
        // A report is far shorter than PIPE_BUF, so it arrives whole.
        (void)!::write(report, &told, sizeof told);
        // The runs made after this one need not close its channels too.
        close_all({start.progress[0], start.progress[1], start.go[0], start.go[1]});
    }
    ::_exit(0);
}

// Reads exactly size bytes; false at the end of the channel.
bool read_whole(int fd, void* into, std::size_t size) {
    auto* bytes = static_cast<char*>(into);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, bytes + have, size - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        have += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the runs' processes through starters; false when the report channel cannot be made.
bool make_through_starters(Making& making, std::size_t starters) {
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    for (Start& start : making.starts) {
        start.cause = start_unreported;
    }
    std::vector<pid_t> starter_pids;
    for (std::size_t first = 0; first < starters; ++first) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            run_starter(making, first, starters, report[1]);
        }
        if (pid > 0) {
            starter_pids.push_back(pid);
            continue;
        }
        const int cause = errno;
        for (std::size_t i = first; i < making.starts.size(); i += starters) {
            making.starts[i].cause = cause;
        }
    }
    ::close(report[1]);
    StartReport told{};
    while (read_whole(report[0], &told, sizeof told)) {
        if (told.index < making.starts.size()) {
            Start& start = making.starts[told.index];
            start.pid = told.pid_or_error > 0 ? told.pid_or_error : -1;
            start.cause = told.pid_or_error > 0 ? 0 : -told.pid_or_error;
        }
    }
    ::close(report[0]);
    for (pid_t pid : starter_pids) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return true;
}

// Makes every start's process; each gets its pid or its cause.
void make_processes(std::vector<Start>& starts, RunEntry entry) {
    // Nothing the bank has buffered is written again by a run, and no signal reaches a new
    // process before it has put the bank's handlers away.
    std::cout.flush();
    std::fflush(nullptr);
    Making making{starts, entry, ::getpid(), {}};
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &making.bank_mask);
    const std::size_t starters = std::min(starts.size() / runs_per_starter, max_starters);
    if (starters < 2 || !make_through_starters(making, starters)) {
        for (Start& start : starts) {
            start.pid = make_run_process(making, start, false);
            start.cause = start.pid < 0 ? errno : 0;
        }
    }
    sigprocmask(SIG_SETMASK, &making.bank_mask, nullptr);
}

// The channels of a start; false (errno set) when one cannot be made.
bool make_channels(Start& start) {
    if (::pipe2(start.progress, O_CLOEXEC) != 0) {
        start.progress[0] = start.progress[1] = -1;
        return false;
    }
    if (start.request->streams.with_go_channel && ::pipe2(start.go, O_CLOEXEC) != 0) {
        start.go[0] = start.go[1] = -1;
        return false;
    }
    return true;
}

}  // namespace

std::vector<base::Result<Child>> start_children(const std::vector<RunRequest>& requests,
                                                RunEntry entry) {
    std::vector<Start> starts(requests.size());
    std::vector<base::Result<Child>> children(requests.size(), Child{});
    for (std::size_t i = 0; i < requests.size(); ++i) {
        starts[i].request = &requests[i];
    }
    // Every channel first: a bank that cannot have them all starts no run.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (!make_channels(starts[i])) {
            const int cause = errno;
            for (const Start& start : starts) {
                close_all({start.progress[0], start.progress[1], start.go[0], start.go[1]});
            }
            children[i] =
                base::fail(std::string("cannot make a channel: ") + std::strerror(cause), cause);
            return children;
        }
    }
    make_processes(starts, entry);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& start = starts[i];
        close_all({start.progress[1], start.go[0]});
        if (start.pid < 0) {
            close_all({start.progress[0], start.go[1]});
            children[i] =
                start.cause == start_unreported
                    ? base::fail("cannot start a run: the process that starts it ended first")
                    : base::fail(std::string("cannot start a run: ") + std::strerror(start.cause),
                                 start.cause);
            continue;
        }
        Child child;
        child.pid = start.pid;
        child.progress_fd = start.progress[0];
        child.go_fd = start.go[1];
        ::fcntl(child.progress_fd, F_SETFL, O_NONBLOCK);
        children[i] = child;
    }
    return children;
}

base::Result<Child> start_child(const std::vector<std::string>& args, const ChildStreams& streams,
                                RunEntry entry) {
    return start_children({RunRequest{args, streams}}, entry).front();
}

bool read_channel(Child& child) {
    if (child.progress_fd < 0) {
        return false;
    }
    char buffer[read_chunk];
    for (;;) {
        const ssize_t n = ::read(child.progress_fd, buffer, sizeof buffer);
        if (n > 0) {
            child.pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        ::close(child.progress_fd);
        child.progress_fd = -1;
        return false;
    }
}

void answer_child(Child& child, char answer) {
    if (child.go_fd < 0) {
        return;
    }
    (void)write_all(child.go_fd, std::string_view(&answer, 1));
    ::close(child.go_fd);
    child.go_fd = -1;
}

void reap_child(Child& child) {
    if (child.exited || child.pid < 0) {
        return;
    }
    while (::waitpid(child.pid, &child.wait_status, 0) < 0 && errno == EINTR) {
    }
    child.exited = true;
}

int signal_fd() {
    return signal_pipe[0];
}

int caught_bank_signal() {
    return first_signal;
}

void install_bank_signal_handlers() {
    if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : termination_signals) {
        sigaction(s, &action, nullptr);
    }
    // A reader of the summary that went away is no reason to leave the lines' runs behind.
    ::signal(SIGPIPE, SIG_IGN);
}

std::vector<int> take_signals() {
    std::vector<int> signals;
    unsigned char byte = 0;
    while (signal_pipe[0] >= 0 && ::read(signal_pipe[0], &byte, 1) == 1) {
        signals.push_back(byte);
    }
    return signals;
}

}  // namespace host::bank
