// --listen=HOST:PORT: one connection at a time; while none stands, what the modem sends is
// lost. A connection stands for DTR raised, its end for DTR dropped, unless with --rfc2217 the
// connection speaks Telnet's COM-PORT option: then the client's DTR and RTS reach the modem
// and the modem's lines go back.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/modem/modem_options.h"
#include "host/modem/serve.h"
#include "lines/rfc2217_server.h"

namespace modem {
namespace {

struct Listener {
    int fd = -1;
    // cppcheck-suppress unusedStructMember ; printed once the listener is up
    std::string shown;  // the address as printed, with the port the system chose
};

base::Result<Listener> listen_on(const std::string& text) {
    // Port 0 lets the system choose; the address printed then tells which it took.
    const std::size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
        refuse("--listen=" + text + ": give HOST:PORT, such as 127.0.0.1:7000");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        return base::fail("--listen=" + text + ": unknown host " + host);
    }
    int listener = -1;
    int cause = 0;
    for (addrinfo* address = found; address != nullptr && listener < 0;
         address = address->ai_next) {
        listener = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            continue;
        }
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener, address->ai_addr, address->ai_addrlen) != 0 ||
            ::listen(listener, 1) != 0) {
            cause = errno;
            ::close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(found);
    if (listener < 0) {
        return base::fail("--listen=" + text + ": " + std::strerror(cause), cause);
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
    char number[NI_MAXSERV];
    getnameinfo(reinterpret_cast<sockaddr*>(&bound), size, nullptr, 0, number, sizeof number,
                NI_NUMERICSERV);
    return Listener{listener, host + ":" + number};
}

// What waits to go to a TCP client, already in its wire form, and the write that sends it.
struct TcpClient {
    int fd = -1;
    std::string outgoing;

    // Returns false when the connection is gone.
    bool flush() {
        while (!outgoing.empty()) {
            const ssize_t sent = ::send(fd, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            outgoing.erase(0, static_cast<std::size_t>(sent));
        }
        return true;
    }
};

}  // namespace

base::Status serve_tcp(base::LineBackend& modem, Outlet& outlet, base::Clock& clock,
                       const std::string& text, bool rfc2217) {
    base::Result<Listener> listening = listen_on(text);
    if (!listening.ok()) {
        return listening.failure();
    }
    const int listener = listening.value().fd;
    std::printf("%s\n", listening.value().shown.c_str());
    std::fflush(stdout);

    lines::Rfc2217Server server;
    server.on_data = [&modem](std::uint8_t byte) { modem.transmit(byte); };
    server.on_control = [&modem](std::uint8_t mcr_lines) { modem.set_control(mcr_lines); };
    std::string unsent;  // no client yet: the first state is told when one asks
    server.modem_state(outlet.status, unsent);

    TcpClient client;
    auto hang_up = [&] {
        ::close(client.fd);
        client.fd = -1;
        client.outgoing.clear();
        modem.set_control(0);  // the far side left: DTR drops
    };
    while (serving()) {
        pollfd ready{client.fd >= 0 ? client.fd : listener, POLLIN, 0};
        if (client.fd >= 0 && !client.outgoing.empty()) {
            ready.events |= POLLOUT;
        }
        ::poll(&ready, 1, sleep_ms(clock));
        if (client.fd < 0 && (ready.revents & POLLIN)) {
            client.fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client.fd >= 0) {
                int on = 1;
                setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                outlet.pending.clear();
                server.reset();
                modem.set_control(dtr_and_rts);
            }
        } else if (client.fd >= 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR))) {
            std::uint8_t buffer[read_chunk];
            const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (count > 0) {
                if (rfc2217) {
                    server.receive(buffer, static_cast<std::size_t>(count), client.outgoing);
                } else {
                    feed_modem(modem, buffer, static_cast<std::size_t>(count));
                }
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                hang_up();
            }
        }
        clock.run_due();
        if (client.fd < 0) {
            outlet.pending.clear();
            continue;
        }
        for (std::uint8_t byte : outlet.pending) {
            if (rfc2217) {
                server.send_data(byte, client.outgoing);
            } else {
                client.outgoing.push_back(static_cast<char>(byte));
            }
        }
        outlet.pending.clear();
        if (rfc2217 && outlet.status_changed) {
            server.modem_state(outlet.status, client.outgoing);
        }
        outlet.status_changed = false;
        if (!client.flush()) {
            hang_up();
        }
    }
    if (client.fd >= 0) {
        ::close(client.fd);
    }
    ::close(listener);
    return {};
}

}  // namespace modem
