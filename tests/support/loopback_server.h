// A one-connection TCP server on 127.0.0.1 for tests of network lines: it listens on a free
// port, and the test accepts and talks to its peer through plain descriptors.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test_support {

class LoopbackServer {
  public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        close_peer();
        ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string port() const { return std::to_string(port_); }

    // Waits up to timeout_ms for the connection; returns false if none came.
    bool accept_peer(int timeout_ms = 5000) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, timeout_ms) != 1) return false;
        peer_ = ::accept(listener_, nullptr, nullptr);
        return peer_ >= 0;
    }
    int peer() const { return peer_; }
    void close_peer() {
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }

    void send(const std::string& bytes) const {
        (void)!::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Reads until `expected` bytes have come or timeout_ms passed; returns what came.
    std::string receive(std::size_t expected, int timeout_ms = 2000) const {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (text.size() < expected && std::chrono::steady_clock::now() < end) {
            pollfd ready{peer_, POLLIN, 0};
            if (::poll(&ready, 1, 20) != 1) continue;
            char buffer[256];
            const ssize_t count = ::recv(peer_, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    // Reads until text ends with `suffix` (or holds it), within timeout_ms.
    std::string receive_until(const std::string& suffix, int timeout_ms = 2000) const {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (text.find(suffix) == std::string::npos && std::chrono::steady_clock::now() < end) {
            text += receive(1, 20);
        }
        return text;
    }

  private:
    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

}  // namespace test_support
