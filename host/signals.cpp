#include "host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include "base/stop_request.h"
#include "lines/trace_line.h"
#include "lines/uucp_lock.h"

namespace host {
namespace {

constexpr std::array<int, 3> termination_signals{SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 5> crash_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int shell_signal_base = 128;

volatile sig_atomic_t first_signal = 0;
volatile sig_atomic_t resized = 0;
void (*restore_in_handler)() = nullptr;
void (*restore_on_crash)() = nullptr;
// The crash signals' actions before ours (the default, or a sanitizer's report), which the
// crash is handed back to.
std::array<struct sigaction, crash_signals.size()> previous_crash_actions{};

void on_crash(int signal_number) {
    if (restore_on_crash != nullptr) {
        restore_on_crash();
    }
    // The crash skips the run's ending, where the lock files would otherwise go and the
    // trace's last events be written.
    lines::flush_traces_at_once();
    lines::release_all_device_locks();
    // The crash goes on as it would have without us.
    for (std::size_t i = 0; i < crash_signals.size(); ++i) {
        if (crash_signals[i] == signal_number) {
            sigaction(signal_number, &previous_crash_actions[i], nullptr);
        }
    }
    raise(signal_number);
}

void on_resize(int /*signal_number*/) {
    resized = 1;
}

void on_termination_signal(int signal_number) {
    if (first_signal == 0) {
        first_signal = signal_number;
        return;
    }
    // The orderly path did not finish (the program never touched the machine again, or
    // clean-up itself hangs): give the terminal back and leave now. _exit skips the ending, so
    // the lock files are removed here; the devices close with the process, DTR kept up.
    if (restore_in_handler != nullptr) {
        restore_in_handler();
    }
    lines::flush_traces_at_once();
    lines::release_all_device_locks();
    _exit(exit_code_for_signal(first_signal));
}

}  // namespace

void install_signal_handlers(void (*emergency_restore)()) {
    restore_in_handler = emergency_restore;
    base::set_stop_test([] { return first_signal != 0; });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    for (int s : termination_signals) {
        sigaddset(&action.sa_mask, s);
    }
    action.sa_flags = SA_RESTART;
    for (int s : termination_signals) {
        sigaction(s, &action, nullptr);
    }
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
    // A closed pipe on standard output is a failed write the program reports, not a kill.
    signal(SIGPIPE, SIG_IGN);
}

void install_crash_handlers(void (*restore)()) {
    restore_on_crash = restore;
    struct sigaction action {};
    action.sa_handler = on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < crash_signals.size(); ++i) {
        sigaction(crash_signals[i], &action, &previous_crash_actions[i]);
    }
}

bool take_resize() {
    const bool was = resized != 0;
    resized = 0;
    return was;
}

int caught_signal() {
    return first_signal;
}

const volatile std::sig_atomic_t* caught_signal_flag() {
    return &first_signal;
}

int exit_code_for_signal(int signal_number) {
    return shell_signal_base + signal_number;
}

}  // namespace host
