// A pty standing in for a serial device in a test; the test holds both ends.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace test_support {

struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;  // the device's path; empty when no pty could be had
    Pty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        // The program started by the test must not inherit the test's ends of the pty.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

}  // namespace test_support
