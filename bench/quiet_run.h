// Runs a program as the benchmarks run trellmod: its standard streams on /dev/null, waited for;
// and the modem time of such a run, read from its line trace.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// The program's exit status; -1 when it could not start or did not exit.
inline int run_quietly(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The modem time of one run of path with args: the time of the last event in its trace (remark
// lines, which start with '#', left out); 0 when the run did not exit with 0 or left no trace.
inline double modem_seconds(const std::string& path, const std::vector<std::string>& args) {
    char trace_path[] = "/tmp/trellmod-bench-XXXXXX";
    const int fd = mkstemp(trace_path);
    if (fd < 0) {
        return 0;
    }
    close(fd);
    std::vector<std::string> traced = {std::string("--trace=") + trace_path};
    traced.insert(traced.end(), args.begin(), args.end());
    const int status = run_quietly(path, traced);
    std::ifstream trace(trace_path);
    std::string line, last;
    while (std::getline(trace, line)) {
        if (!line.empty() && line[0] != '#') {
            last = line;
        }
    }
    std::remove(trace_path);
    double seconds = 0;
    std::istringstream(last) >> seconds;
    return status == 0 ? seconds : 0;
}

}  // namespace bench
