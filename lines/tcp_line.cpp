#include "lines/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lines/line_notices.h"
#include "platform/uart_regs.h"

namespace lines {

namespace {

// A server that neither accepts nor refuses within this time is reported as not answering.
constexpr int connect_timeout_ms = 5000;

constexpr std::size_t read_chunk = 256;
constexpr int reads_per_poll = 16;

constexpr std::uint8_t stream_lines = uart::msr_bits::cts | uart::msr_bits::dsr;

std::string connect_error(const std::string& line, const std::string& host, const std::string& port,
                          int error) {
    switch (error) {
        case ECONNREFUSED:
            return line + ": connection refused: nothing listens on port " + port + " of " + host +
                   ". Start the server (or check the port) and try again.";
        case ETIMEDOUT:
            return line + ": " + host + " did not answer on port " + port + " within " +
                   std::to_string(connect_timeout_ms / 1000) +
                   " seconds. Check the address and that the server runs.";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return line + ": " + host + " cannot be reached from here (" + std::strerror(error) +
                   "). Check the address.";
        default:
            return line + ": cannot connect to " + host + " port " + port + ": " +
                   std::strerror(error) + ".";
    }
}

// Waits for a non-blocking connect to finish; returns 0 or the errno it ended with.
int finish_connect(int fd) {
    pollfd waiter{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&waiter, 1, connect_timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return ETIMEDOUT;
    }
    if (ready < 0) {
        return errno;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

}  // namespace

bool parse_host_port(const std::string& text, std::string& host, std::string& port,
                     std::string& error) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "\"" + text + "\" is no HOST:PORT";
        return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (port.find_first_not_of("0123456789") != std::string::npos) {
        error = "\"" + port + "\" in " + text + " is no port number";
        return false;
    }
    if (port.size() > 5 || std::stoul(port) == 0 || std::stoul(port) > 65535) {
        error = "\"" + port + "\" in " + text + " is no port number (1 to 65535)";
        return false;
    }
    return true;
}

std::unique_ptr<pc::LineBackend> make_tcp_line(const std::string& text, std::string& error) {
    const std::string scheme = "tcp:";
    std::string host, port;
    if (text.compare(0, scheme.size(), scheme) != 0 ||
        !parse_host_port(text.substr(scheme.size()), host, port, error)) {
        if (error.empty()) {
            error = "\"" + text + "\" is no tcp:HOST:PORT";
        }
        return nullptr;
    }
    return std::make_unique<TcpLine>(host, port, text);
}

std::string TcpConnection::connect(const std::string& host, const std::string& port,
                                   const std::string& line) {
    disconnect();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        if (lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL) {
            return line + ": unknown host " + host + ". Check the name, or give an address.";
        }
        return line + ": cannot look up " + host + ": " + gai_strerror(lookup) + ".";
    }
    int error = 0;
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int socket_fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (socket_fd < 0) {
            error = errno;
            continue;
        }
        error = ::connect(socket_fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            error = finish_connect(socket_fd);
        }
        if (error == 0) {
            fd_ = socket_fd;
            break;
        }
        ::close(socket_fd);
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        return connect_error(line, host, port, error);
    }
    // Every byte goes out at once, so the pauses between them cross the network as they were.
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {};
}

void TcpConnection::disconnect() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

long TcpConnection::send_some(const std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) {
        return -1;
    }
    const ssize_t sent = ::send(fd_, data, count, MSG_NOSIGNAL);
    if (sent >= 0) {
        return sent;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return 0;
    }
    return -1;
}

long TcpConnection::receive_some(std::uint8_t* data, std::size_t capacity) {
    if (fd_ < 0) {
        return -1;
    }
    const ssize_t count = ::recv(fd_, data, capacity, 0);
    if (count > 0) {
        return count;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    return -1;
}

TcpLine::TcpLine(std::string host, std::string port, std::string line)
    : host_(std::move(host)), port_(std::move(port)), line_(std::move(line)) {}

TcpLine::~TcpLine() {
    shut_down();
}

void TcpLine::attach(pc::LineReceiver& receiver, pc::Clock& /*clock*/) {
    receiver_ = &receiver;
}

std::uint8_t TcpLine::initial_status() const {
    return lost_ ? stream_lines : stream_lines | uart::msr_bits::dcd;
}

std::string TcpLine::open() {
    if (connection_.connected() || lost_) {
        return {};
    }
    const std::string error = connection_.connect(host_, port_, line_);
    return error.empty() ? error : "trellmod: " + error;
}

void TcpLine::shut_down() {
    connection_.disconnect();
    say_line_notices();
}

bool TcpLine::transmit(std::uint8_t byte) {
    if (!connection_.connected()) {
        return true;  // no carrier: the byte is lost
    }
    const long sent = connection_.send_some(&byte, 1);
    if (sent == 1) {
        return true;
    }
    if (sent == 0) {
        return false;  // the network holds us back
    }
    lose_connection();
    return true;
}

void TcpLine::poll() {
    std::uint8_t buffer[read_chunk];
    for (int i = 0; i < reads_per_poll && connection_.connected(); ++i) {
        const long count = connection_.receive_some(buffer, sizeof buffer);
        if (count == 0) {
            return;
        }
        if (count < 0) {
            lose_connection();
            return;
        }
        for (long at = 0; at < count; ++at) {
            receiver_->line_receive(buffer[at]);
        }
    }
}

void TcpLine::lose_connection() {
    if (lost_) {
        return;
    }
    lost_ = true;
    connection_.disconnect();
    if (receiver_ != nullptr) {
        receiver_->line_status(stream_lines);
    }
    add_line_notice(line_ + ": the connection was closed during the run: from then on the line " +
                    "had no carrier, and what the program sent was lost.");
}

}  // namespace lines
