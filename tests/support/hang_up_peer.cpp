/*
 * Plays the far end of a line from a background thread: it answers a set number of commands with
 * OK and then hangs up. The constructor prepares a pty or a loopback listener and sets line_
 * before it starts the thread. The thread collects what the program sent and stores it in
 * received_ as it ends, so that string may be read only after the join in finish.
 */
#include "support/hang_up_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "lines/rfc2217_server.h"

namespace test_support {
namespace {

constexpr char command_end = '\r';
constexpr const char* answer = "\r\nOK\r\n";

using Clock = std::chrono::steady_clock;

// Stops at 0 once the deadline has passed, because poll takes a negative timeout as a wait without
// end.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for input on fd until the deadline; false when none came.
bool wait_readable(int fd, Clock::time_point deadline) {
    // A hang-up or error on fd also makes poll return 1; the read that follows then reports it
    // with a count of 0 or less.
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, remaining_ms(deadline)) == 1;
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. On an error
// the rest is dropped without a report, and the caller's next read finds out whether the line is
// gone.
void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace

HangUpPeer::HangUpPeer(Kind kind, int answers, int timeout_seconds)
    : kind_(kind), answers_(answers) {
    const int timeout_ms = timeout_seconds * 1000;
    if (kind == Kind::pty) {
        int slave = -1;
        char name[128];
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        // Not inherited by the program, or its copy of the master would keep the pty alive.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        // The program opens the pty by its path and sets it up itself. The slave stays open
        // here as well: with no slave open the master reads as hung up.
        slave_ = slave;
        line_ = name;
        thread_ = std::thread([this, timeout_ms] { serve_pty(timeout_ms); });
        return;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initializer, so the system picks a free one, and getsockname reads
    // it back for line_.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    line_ = std::string(kind == Kind::rfc2217 ? "rfc2217" : "tcp") +
            ":127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this, timeout_ms] { serve_socket(timeout_ms); });
}

// The join comes before the close because the thread may still be waiting on listener_.
HangUpPeer::~HangUpPeer() {
    finish();
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

// May be called repeatedly: only the first call joins, and later ones return the same bytes. It
// blocks until the peer has given its answers, lost the line or reached its deadline.
std::string HangUpPeer::finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return received_;
}

void HangUpPeer::serve_socket(int timeout_ms) {
    // One deadline covers the accept and all the reads, so a slow start leaves less time for the
    // commands. If nobody connects, received_ stays empty.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!wait_readable(listener_, deadline)) {
        return;
    }
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) {
        return;
    }
    lines::Rfc2217Server server;
    std::string data;
    server.on_data = [&data](std::uint8_t byte) { data.push_back(static_cast<char>(byte)); };
    // Offset just past the last answered carriage return. It lets a command split over two reads
    // be answered once, and two commands in one read get an answer each: with "AT\rATZ\r" the ends
    // are found at 2 and 6, and the offset moves to 3 and then 7.
    std::size_t answered_up_to = 0;
    while (answered_ < answers_ && wait_readable(peer, deadline)) {
        std::uint8_t buffer[256];
        const ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        std::string reply;
        if (kind_ == Kind::rfc2217) {
            // The protocol's own bytes stay out of data: only what the server passes to on_data is
            // searched for commands. Its output shares reply with the answers, so both leave in
            // order in one send.
            server.receive(buffer, static_cast<std::size_t>(count), reply);
        } else {
            data.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
        }
        // Each command line gets its OK.
        for (std::size_t end = data.find(command_end, answered_up_to);
             end != std::string::npos && answered_ < answers_;
             end = data.find(command_end, answered_up_to)) {
            answered_up_to = end + 1;
            for (const char byte : std::string(answer)) {
                if (kind_ == Kind::rfc2217) {
                    server.send_data(static_cast<std::uint8_t>(byte), reply);
                } else {
                    reply.push_back(byte);
                }
            }
            ++answered_;
        }
        send_all(peer, reply);
    }
    received_ = data;
    ::close(peer);
}

void HangUpPeer::serve_pty(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string data;
    std::size_t answered_up_to = 0;
    while (answered_ < answers_ && wait_readable(master_, deadline)) {
        char buffer[256];
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(count));
        // Same search as in serve_socket, but the answer goes straight to the master, as a pty
        // carries no protocol around the data.
        for (std::size_t end = data.find(command_end, answered_up_to);
             end != std::string::npos && answered_ < answers_;
             end = data.find(command_end, answered_up_to)) {
            answered_up_to = end + 1;
            send_all(master_, answer);
            ++answered_;
        }
    }
    // A closed master throws away what its slave has not read yet, so the pty goes only once
    // the program sends again: it has read the answers by then.
    if (answered_ == answers_ && wait_readable(master_, deadline)) {
        char next[256];
        const ssize_t count = ::read(master_, next, sizeof next);
        if (count > 0) {
            // These bytes follow the last answer, so finish returns them too, although they get no
            // OK.
            data.append(next, static_cast<std::size_t>(count));
        }
    }
    received_ = data;
    ::close(master_);
    ::close(slave_);
    // The destructor closes only listener_; both pty descriptors are closed by this thread.
    master_ = -1;
    slave_ = -1;
}

}  // namespace test_support
