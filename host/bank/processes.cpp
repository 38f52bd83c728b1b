#include "host/bank/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Closes every descriptor from first on: the bank's own are not the run's.
void close_from(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) {
        return;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (rlim_t fd = static_cast<rlim_t>(first); fd < limit.rlim_cur; ++fd) {
        ::close(static_cast<int>(fd));
    }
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

}  // namespace

base::Result<Child> start_child(const std::vector<std::string>& args, const ChildStreams& streams,
                                RunEntry entry) {
    Child child;
    int progress[2] = {-1, -1};
    int go[2] = {-1, -1};
    if (::pipe2(progress, O_CLOEXEC) != 0 ||
        (streams.with_go_channel && ::pipe2(go, O_CLOEXEC) != 0)) {
        const int cause = errno;
        for (int fd : {progress[0], progress[1], go[0], go[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return base::fail(std::string("cannot make a channel: ") + std::strerror(cause), cause);
    }
    // Nothing the bank has buffered is written again by a run, and no signal reaches the
    // forked process before it has put the bank's handlers away.
    std::cout.flush();
    std::fflush(nullptr);
    sigset_t all;
    sigset_t bank_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &bank_mask);
    const pid_t bank = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        become_run(args, streams, progress[1], go[0], bank, bank_mask, entry);
    }
    const int cause = errno;
    sigprocmask(SIG_SETMASK, &bank_mask, nullptr);
    ::close(progress[1]);
    if (go[0] >= 0) {
        ::close(go[0]);
    }
    if (pid < 0) {
        ::close(progress[0]);
        if (go[1] >= 0) {
            ::close(go[1]);
        }
        return base::fail(std::string("cannot start a run: ") + std::strerror(cause), cause);
    }
    child.pid = pid;
    child.progress_fd = progress[0];
    child.go_fd = go[1];
    ::fcntl(child.progress_fd, F_SETFL, O_NONBLOCK);
    return child;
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
