#include "host/bank/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/program_name.h"
#include "host/bank/progress.h"

namespace host::bank {
namespace {

constexpr const char* self_program = "/proc/self/exe";
constexpr int exec_failed_code = 127;  // as a shell reports a program it cannot run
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

// The environment of a run: this process's, with the bank's mark naming this process.
std::vector<std::string> child_environment() {
    const std::string marked = std::string(bank_mark_variable) + "=";
    std::vector<std::string> words;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).substr(0, marked.size()) != marked) {
            words.emplace_back(*variable);
        }
    }
    words.push_back(marked + std::to_string(::getpid()));
    return words;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const std::vector<char*>& argv, const std::vector<char*>& envp,
                             const ChildStreams& streams, int progress_write, int go_read,
                             pid_t bank) {
    // A bank that ends without ending its runs (SIGKILL) still ends them: each is told as its
    // bank goes, and one whose bank went before this line never starts.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != bank) {
        ::_exit(exec_failed_code);
    }
    if (streams.own_process_group) {
        ::setpgid(0, 0);
    }
    // Back to the default actions: the run installs its own.
    for (int s : termination_signals) {
        ::signal(s, SIG_DFL);
    }
    // Every source moves above the targets first, so that no dup2 overwrites a descriptor
    // still to be moved (a pipe may have been given 3 or 4 itself).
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
            ::dup2(move.from, move.to);  // the copy is not closed at exec
        }
    }
    ::execve(self_program, argv.data(), envp.data());
    ::_exit(exec_failed_code);
}

}  // namespace

base::Result<Child> start_child(const std::vector<std::string>& args, const ChildStreams& streams) {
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
    std::vector<std::string> words = args;
    const std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = child_environment();
    const std::vector<char*> envp = pointers_to(environment);
    const pid_t bank = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        exec_child(argv, envp, streams, progress[1], go[0], bank);
    }
    ::close(progress[1]);
    if (go[0] >= 0) {
        ::close(go[0]);
    }
    if (pid < 0) {
        const int cause = errno;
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

base::Status enter_bank_run() {
    const char* mark = std::getenv(bank_mark_variable);
    struct stat channel {};
    if (mark == nullptr || std::to_string(::getppid()) != mark ||
        ::fstat(child_progress_fd, &channel) != 0 || !S_ISFIFO(channel.st_mode)) {
        return base::fail(
            "the --bank-* options are for the runs a bank starts; they cannot be "
            "given by hand");
    }
    ::unsetenv(bank_mark_variable);
    // Started as /proc/self/exe, the run would be "exe" to ps, pgrep and a lock's holder.
    ::prctl(PR_SET_NAME, base::program_name());
    return {};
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
