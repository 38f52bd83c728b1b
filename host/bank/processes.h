// The processes of a bank: each run started as the program itself (/proc/self/exe) with its
// own descriptors, and the channel the bank reads from it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace host::bank {

// The descriptors a line's run finds its channels on.
constexpr int child_progress_fd = 3;
constexpr int child_go_fd = 4;
// Set in a run's environment to the pid of the bank that started it.
constexpr const char* bank_mark_variable = "TRELLMOD_BANK";

struct ChildStreams {
    int stdin_fd = -1;  // -1: inherited
    int stdout_fd = -1;
    int stderr_fd = -1;
    bool own_process_group = false;  // kept from the terminal's Ctrl-C, which the bank handles
    bool with_go_channel = true;
};

struct Child {
    pid_t pid = -1;
    int progress_fd = -1;  // the bank's end, non-blocking
    int go_fd = -1;        // the bank's end; -1 without a go channel
    std::string pending;   // what arrived of an event not yet whole
    bool exited = false;
    int wait_status = 0;
};

// Starts the program with args (args[0] is its name) and the streams given; the channels
// are made here. A failure's sentence says what could not be made.
base::Result<Child> start_child(const std::vector<std::string>& args, const ChildStreams& streams);

// Reads what the child's channel has; returns false at its end (the child closed it).
bool read_channel(Child& child);

// Tells the child go or quit, once, and closes the go channel.
void answer_child(Child& child, char answer);

// Reaps the child (after its channel ended, so this does not wait long).
void reap_child(Child& child);

// For a run that a bank started (its parent set the mark, and its progress channel is a
// pipe): takes the mark away and names the process after the program. Fails for any other
// process, since the --bank-* options are for such runs alone.
base::Status enter_bank_run();

// The descriptor that the bank's signal handler writes to, for poll; the first termination
// signal caught, or 0.
int signal_fd();
int caught_bank_signal();
// Installs the bank's handlers for SIGINT, SIGTERM and SIGHUP; each signal is also written
// to signal_fd() so the bank's poll wakes.
void install_bank_signal_handlers();
// Reads what signal_fd() holds; returns the signals caught since the last call.
std::vector<int> take_signals();

}  // namespace host::bank
