/*
 * Starts a child process with posix_spawn, passes its standard streams through pipes and gathers
 * what it printed, how it ended and the processor time it used. run_program first builds the
 * argument and environment words and the pointer arrays over them, then spawns and hands the
 * parent's pipe ends to pump, which feeds and drains them against one deadline. The child is
 * reaped only after pump returns, and the screen dump is read only after that, when its writer has
 * ended. SIGPIPE's handling belongs to the whole process, so it is saved before the spawn and put
 * back on the way out.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    // The map finds a word by its name; order remembers where each name first appeared, which the
    // sorted map would lose. With A=1 and B=2 inherited, overrides B=3 and C=4 give A=1, B=3, C=4.
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        std::string name = text.substr(0, equals);
        // emplace leaves an existing entry alone, so of two inherited words with one name the
        // first wins and the name is listed once.
        if (vars.emplace(name, text).second) {
            order.push_back(name);
        }
    }
    for (const auto& [name, value] : overrides) {
        std::string text = name;
        text += '=';
        text += value;
        // This test must come before the assignment below, which creates the entry. A name
        // overridden twice keeps one place and takes the later value.
        if (vars.count(name) == 0) {
            order.push_back(name);
        }
        vars[name] = std::move(text);
    }
    std::vector<std::string> result;
    result.reserve(order.size());
    for (const auto& name : order) {
        result.push_back(vars[name]);
    }
    return result;
}

// The pointers lead into the strings' own storage, so the vector must outlive the result and stay
// unchanged while it is used.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

namespace {

// The posix_spawn family returns its error number instead of setting errno, so the message is made
// from rc.
void check(int rc, const char* what) {
    if (rc != 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
    }
}

void close_if_open(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Feeds stdin_data and drains both output pipes until the child closes them or time runs out.
// Returns false on timeout. Every descriptor it is given is closed when it returns, so a suite
// with many timed-out runs does not run out of them.
bool pump(int in_fd, const std::string& input, int out_fd, int err_fd, RunResult& result,
          std::chrono::steady_clock::time_point deadline) {
    std::size_t input_sent = 0;
    std::array<char, 65536> chunk{};
    // Only the output pipes keep the loop going; input the child has not taken does not.
    while (out_fd >= 0 || err_fd >= 0) {
        // The set is rebuilt on each pass because closed descriptors become -1, and add leaves
        // those out.
        std::array<pollfd, 3> fds{};
        nfds_t n = 0;
        auto add = [&](int fd, short events) {
            if (fd >= 0) {
                fds[n++] = pollfd{fd, events, 0};
            }
        };
        add(out_fd, POLLIN);
        add(err_fd, POLLIN);
        add(in_fd, POLLOUT);
        // The time left is worked out afresh on each pass, so neither a signal nor steady output
        // extends the deadline. When poll itself times out, no entry has revents and the next pass
        // returns false here.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            close_if_open(in_fd);
            close_if_open(out_fd);
            close_if_open(err_fd);
            return false;
        }
        int ready = ::poll(fds.data(), n, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (nfds_t i = 0; i < n; ++i) {
            // revents may also hold POLLHUP or POLLERR, which were not asked for; the read or
            // write below then meets the end or the error itself.
            if (fds[i].revents == 0) {
                continue;
            }
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t sent = ::write(fd, input.data() + input_sent, input.size() - input_sent);
                if (sent > 0) {
                    input_sent += static_cast<std::size_t>(sent);
                }
                // Empty input gets here after a write of 0 bytes, so the child sees end of file at
                // once. A write error, such as EPIPE from a child that closed its input, ends the
                // feeding but does not fail the run.
                if (sent < 0 || input_sent == input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t got = ::read(fd, chunk.data(), chunk.size());
            // End of file or a real error retires the pipe; a read cut short by a signal is tried
            // again on the next pass.
            if (got > 0) {
                (fd == out_fd ? result.stdout_text : result.stderr_text)
                    .append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fd);
                (fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    close_if_open(in_fd);
    return true;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    RunResult result;
    // Declared out here so that the directory lasts until the dump has been read, and made only
    // when a dump is wanted.
    std::optional<TempDir> dump_dir;
    std::string dump_path;

    std::vector<std::string> argv_strings{program};
    if (options.screen_dump) {
        dump_dir.emplace();
        dump_path = dump_dir->path() + "/screen.txt";
        argv_strings.push_back("--screen-dump=" + dump_path);
    }
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = merged_environment(options.env);
    // Both word lists must be complete by now: adding a word later could move the strings and
    // leave these pointers dangling.
    auto argv = c_strings(argv_strings);
    auto envp = c_strings(env_strings);

    // The -1 values mark an absent input pipe for the checks below and for pump.
    std::array<int, 2> out_pipe{}, err_pipe{}, in_pipe{-1, -1};
    // With close-on-exec the child keeps just the copies that dup2 makes. Otherwise it would
    // inherit the write end of its own input and never see that input end.
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0 || ::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.stdin_data && ::pipe2(in_pipe.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    if (options.stdin_data) {
        check(posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0), "adddup2");
    } else {
        check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
    }
    // With a file as output nothing in the child holds the pipe's write end, so pump reads end of
    // file at once and stdout_text stays empty.
    if (options.stdout_file) {
        check(posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file->c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644),
              "addopen");
    } else {
        check(posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1), "adddup2");
    }
    check(posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2), "adddup2");
    // File actions run in the order they were added, so these closes come last and undo the
    // redirections above.
    for (const int fd : options.closed_descriptors) {
        check(posix_spawn_file_actions_addclose(&actions, fd), "addclose");
    }

    // Writing into a pipe whose reader is gone must fail with EPIPE here, not kill the suite.
    struct sigaction ignore_pipe {};
    struct sigaction old_pipe {};
    ignore_pipe.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore_pipe, &old_pipe);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent must drop its copies of the child's ends: while it held a write end, the matching
    // read end would never report end of file and pump would run to its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (in_pipe[0] >= 0) {
        ::close(in_pipe[0]);
    }
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (in_pipe[1] >= 0) {
            ::close(in_pipe[1]);
        }
        ::sigaction(SIGPIPE, &old_pipe, nullptr);
        throw std::runtime_error("cannot start " + argv_strings[0] + ": " + std::strerror(rc));
    }

    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool finished = pump(in_pipe[1], options.stdin_data.value_or(""), out_pipe[0], err_pipe[0],
                         result, deadline);
    // The kill has to come before the wait, which would otherwise block on a hung child.
    if (!finished) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of the child it reaps, where getrusage would add up all children
    // reaped so far.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // For example, 1 s and 250000 µs of user time with 0 s and 500000 µs of system time make 1.75.
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    if (!finished) {
        // What was read before the kill stays in the result.
        result.stderr_text += "\n[run_trellmod: killed after timeout]\n";
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (options.screen_dump) {
        result.screen = read_file(dump_path);
    }
    return result;
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trellmod-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write_file(const std::string& name, const std::string& contents) const {
    std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out << contents;
    if (!out) {
        throw std::runtime_error("cannot write " + file);
    }
    return file;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace test_support
