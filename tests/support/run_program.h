// Runs the trellmod program as a child process, as a user or a script would, and collects
// what it leaves behind: exit code, standard output and error, and the final screen.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunOptions {
    // Fed to the program's standard input; unset: /dev/null.
    std::optional<std::string> stdin_data;
    // The program's standard output goes to this file (e.g. /dev/full) instead of being
    // captured; RunResult::stdout_text stays empty.
    std::optional<std::string> stdout_file;
    // Variables set (or replaced) on top of the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Adds --screen-dump=<temporary file> and returns the file's contents in RunResult::screen.
    bool screen_dump = false;
    // The child is killed after this many seconds (a hang is a failure, not a stuck suite).
    int timeout_seconds = 60;
    // Another program than trellmod for run_trellmod (a path), e.g. trellmod-modem.
    std::string program;
    // Standard descriptors (0, 1, 2) the program starts with closed; what it would have
    // written to a closed 1 or 2 is not collected.
    std::vector<int> closed_descriptors;
};

struct RunResult {
    int exit_code = -1;  // the child's exit status; -1 when it was killed by a signal
    int signal = 0;      // the signal that ended it, or 0
    bool timed_out = false;
    double cpu_seconds = 0;  // the processor time (user and system) the child used
    std::string stdout_text;
    std::string stderr_text;
    std::string screen;  // the screen dump, when asked for
};

// This process's environment with overrides set (each replacing a variable of that name), as
// NAME=VALUE words.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides);

// Pointers to the words, null-terminated, for argv and envp.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Runs program (a path) with args.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The build tree is known to the test programs, which are compiled with TRELLMOD_BINARY_DIR.
#ifdef TRELLMOD_BINARY_DIR
// The path of a program built in the build tree, e.g. "trellmod".
inline std::string built_program(const std::string& name) {
    return std::string(TRELLMOD_BINARY_DIR) + "/" + name;
}

inline RunResult run_trellmod(const std::vector<std::string>& args,
                              const RunOptions& options = {}) {
    return run_program(options.program.empty() ? built_program("trellmod") : options.program, args,
                       options);
}
#endif

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name, written with contents.
    std::string write_file(const std::string& name, const std::string& contents) const;

  private:
    std::string path_;
};

// The whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace test_support
