// The processes of a bank: each run forked from the bank and made the program anew, with its
// own descriptors and signal actions, and the channel the bank reads from it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace host::bank {

// The descriptors a line's run finds its channels on.
constexpr int child_progress_fd = 3;
constexpr int child_go_fd = 4;
// What the program says to --bank-* options given by hand: only the runs a bank forks take
// them, and those do not read them from a command line of their own.
constexpr const char* bank_options_refused =
    "the --bank-* options are for the runs a bank starts; they cannot be given by hand";

// What a run's process becomes: the program as it starts with args (args[0] is its name).
// It ends the process and does not return.
using RunEntry = void (*)(const std::vector<std::string>& args);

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

// A run to start: the program as started with args (args[0] is its name), with the streams
// given.
struct RunRequest {
    std::vector<std::string> args;
    ChildStreams streams;
};

// Starts a run for each request in a process forked from the bank, as entry with its args;
// the channels are made here. Returns one result for each, in order: the run, or the
// sentence of what could not be made. Every channel is made first, so a bank short of
// descriptors starts no run (each other result is then a Child without a process). A run
// keeps nothing of the bank but its memory's copy: its descriptors are its channels and
// streams alone, its signal actions those a program started anew finds, and it is told
// SIGTERM when the bank goes. A large bank's runs are made by a few short-lived copies of
// the bank at once, each run a child of the bank all the same.
std::vector<base::Result<Child>> start_children(const std::vector<RunRequest>& requests,
                                                RunEntry entry);

// Starts one run.
base::Result<Child> start_child(const std::vector<std::string>& args, const ChildStreams& streams,
                                RunEntry entry);

// Reads what the child's channel has; returns false at its end (the child closed it).
bool read_channel(Child& child);

// Tells the child go or quit, once, and closes the go channel.
void answer_child(Child& child, char answer);

// Reaps the child (after its channel ended, so this does not wait long).
void reap_child(Child& child);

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
