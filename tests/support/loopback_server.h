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
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        close_peer();
        ::close(m_listener);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string port() const { return std::to_string(m_port); }

    // Waits up to timeout_ms for the connection; returns false if none came.
    bool accept_peer(int timeout_ms = 5000) {
        pollfd ready{m_listener, POLLIN, 0};
        if (::poll(&ready, 1, timeout_ms) != 1) return false;
        m_peer = ::accept(m_listener, nullptr, nullptr);
        return m_peer >= 0;
    }
    int peer() const { return m_peer; }
    void close_peer() {
        if (m_peer >= 0) ::close(m_peer);
        m_peer = -1;
    }

    void send(const std::string& bytes) const {
        (void)!::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Reads until `expected` bytes have come or timeout_ms passed; returns what came.
    std::string receive(std::size_t expected, int timeout_ms = 2000) const {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (text.size() < expected && std::chrono::steady_clock::now() < end) {
            pollfd ready{m_peer, POLLIN, 0};
            if (::poll(&ready, 1, 20) != 1) continue;
            char buffer[256];
            const ssize_t count = ::recv(m_peer, buffer, sizeof buffer, 0);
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
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
};

}  // namespace test_support
