/*
 * Makes a TCP connection behave as a serial line. TcpConnection owns a non-blocking socket and
 * reports three outcomes: bytes moved, 0 for nothing possible now, and a failure for a connection
 * that is gone. TcpLine passes single bytes out through transmit() and takes arriving ones in
 * poll(). Either may find the connection gone, and both then go through lose_connection(), which
 * closes the socket, takes DCD away and leaves a notice for the user.
 */
#include "lines/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/stop_request.h"
#include "lines/line_notices.h"
#include "platform/uart_regs.h"

namespace lines {

namespace {

// A server that neither accepts nor refuses within this time is reported as not answering.
constexpr int connect_timeout_ms = 5000;

constexpr std::size_t read_chunk = 256;
// With read_chunk this limits one poll to 16 * 256 = 4096 bytes, so a fast sender cannot keep the
// caller in the loop.
constexpr int reads_per_poll = 16;

// These stay on after the connection is lost; only DCD, which the NetworkLine constructor adds,
// stands for the connection.
constexpr std::uint8_t stream_lines = uart::msr_bits::cts | uart::msr_bits::dsr;

std::string connect_error(const std::string& line, const std::string& host, const std::string& port,
                          int error) {
    switch (error) {
        case ECONNREFUSED:
            return line + ": connection refused: nothing listens on port " + port + " of " + host +
                   ". Start the server (or check the port) and try again.";
        case EINTR:
            return line + ": the connect to " + host + " port " + port + " was given up.";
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

// Waits for a non-blocking connect to finish; returns 0 or the errno it ended with (EINTR
// when the program was asked to stop). A signal that asks nothing of the program leaves the
// wait going, with the time still left of it.
int finish_connect(int fd) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so interruptions do not extend the wait: after a signal at 2000
    // ms the next poll gets the remaining 3000. The steady clock keeps changes of the system time
    // out of it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    pollfd waiter{fd, POLLOUT, 0};
    // If a stop was requested before the loop, its body never runs and ready stays -1, which the
    // test below turns into EINTR whatever errno holds.
    int ready = -1;
    while (!base::stop_requested()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Held at 0 or above, because poll() takes a negative time as a wait without end.
        ready = ::poll(&waiter, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    if (ready < 0 && (errno == EINTR || base::stop_requested())) {
        return EINTR;
    }
    if (ready == 0) {
        return ETIMEDOUT;
    }
    if (ready < 0) {
        return errno;
    }
    // A writable socket only means that the attempt is over. SO_ERROR tells how it ended: 0 when
    // connected, otherwise an errno such as ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

}  // namespace

base::Result<HostPort> parse_host_port(const std::string& text) {
    // Splits at the last colon, since an IPv6 address contains colons of its own. Such a host may
    // stand in brackets, which are removed below because getaddrinfo() expects the bare address.
    // An empty host or port is refused here.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return base::fail("\"" + text + "\" is no HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Has to come before std::stoul, which throws on text without digits and would accept a
    // leading sign or blank.
    if (port.find_first_not_of("0123456789") != std::string::npos) {
        return base::fail("\"" + port + "\" in " + text + " is no port number");
    }
    // The length is tested first, so std::stoul sees five digits at most and cannot run out of
    // range. "70000" fails by its value, "000080" by its length.
    if (port.size() > 5 || std::stoul(port) == 0 || std::stoul(port) > 65535) {
        return base::fail("\"" + port + "\" in " + text + " is no port number (1 to 65535)");
    }
    return HostPort{host, port};
}

base::Status TcpConnection::connect(const std::string& host, const std::string& port,
                                    const std::string& line) {
    // An object that is already connected gives up its old socket first. This also leaves fd_ at
    // -1, which the test after the loop relies on.
    disconnect();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        if (lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL) {
            return base::fail(line + ": unknown host " + host +
                              ". Check the name, or give an address.");
        }
        return base::fail(line + ": cannot look up " + host + ": " + gai_strerror(lookup) + ".");
    }
    int error = 0;
    // Tries the addresses in the order of the lookup and keeps the first that connects. Each has
    // its own time limit, so a host with several silent addresses takes several times 5 seconds.
    // error holds the outcome of the latest attempt, and that is the one reported.
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int socket_fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (socket_fd < 0) {
            error = errno;
            continue;
        }
        // A non-blocking connect usually returns at once with EINPROGRESS, and finish_connect()
        // then waits for the outcome.
        error = ::connect(socket_fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            error = finish_connect(socket_fd);
        }
        if (error == 0) {
            fd_ = socket_fd;
            break;
        }
        ::close(socket_fd);
        if (error == EINTR) {
            break;  // no other address is tried for a program that is to stop
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        return base::fail(connect_error(line, host, port, error), error);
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
    // Makes a repeated call harmless: closing the same number twice could hit a descriptor opened
    // in between.
    fd_ = -1;
}

// A result of 0 means that the socket takes nothing now and the byte should be offered again. A
// failure does not close the socket; that is left to the caller.
base::Result<std::size_t> TcpConnection::send_some(const std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) {
        return base::fail("the connection is closed");
    }
    // Without MSG_NOSIGNAL, writing to a connection the far end has closed would raise SIGPIPE,
    // which ends the process by default. With it the call fails with EPIPE.
    const ssize_t sent = ::send(fd_, data, count, MSG_NOSIGNAL);
    if (sent >= 0) {
        return static_cast<std::size_t>(sent);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return std::size_t{0};
    }
    return base::fail(std::string("the connection broke: ") + std::strerror(errno), errno);
}

base::Result<std::size_t> TcpConnection::receive_some(std::uint8_t* data, std::size_t capacity) {
    if (fd_ < 0) {
        return base::fail("the connection is closed");
    }
    // recv() returns 0 when the far end has closed, while this method returns 0 when nothing has
    // arrived, so the two must be kept apart. capacity must be above 0: an empty read also gives 0
    // and would pass for a close.
    const ssize_t count = ::recv(fd_, data, capacity, 0);
    if (count > 0) {
        return static_cast<std::size_t>(count);
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return std::size_t{0};
    }
    if (count == 0) {
        return base::fail("the far end closed the connection");
    }
    return base::fail(std::string("the connection broke: ") + std::strerror(errno), errno);
}

base::Status TcpConnection::receive_available(std::size_t room,
                                              const std::function<void(std::uint8_t)>& take) {
    std::uint8_t buffer[read_chunk];
    // room is what the receiver can still take; bytes beyond it stay in the socket for a later
    // poll. With room for 300, the first read takes up to 256 and the next at most the remainder.
    // connected() is asked each time because take may have led to a disconnect.
    for (int i = 0; i < reads_per_poll && room > 0 && connected(); ++i) {
        const base::Result<std::size_t> count = receive_some(buffer, std::min(room, sizeof buffer));
        if (!count.ok()) {
            // Bytes from earlier rounds have already been handed to take, so data that came before
            // the close is not lost.
            return count.failure();
        }
        if (count.value() == 0) {
            break;
        }
        for (std::size_t at = 0; at < count.value(); ++at) {
            take(buffer[at]);
        }
        room -= count.value();
    }
    return {};
}

NetworkLine::NetworkLine(std::string host, std::string port, std::string line)
    : OutsideLine(stream_lines | uart::msr_bits::dcd),
      host_(std::move(host)),
      port_(std::move(port)),
      line_(std::move(line)) {}

bool NetworkLine::drop_connection() {
    // When mark_lost() returns false nothing is touched, and the false passed on keeps
    // lose_connection() from adding a notice.
    if (!mark_lost()) {
        return false;
    }
    connection_.disconnect();
    report_status(status() & ~uart::msr_bits::dcd);
    return true;
}

void NetworkLine::tell_connection_lost() {
    add_line_notice(line_ + ": the connection was closed during the run: from then on the line " +
                    "had no carrier, and what the program sent was lost.");
}

TcpLine::TcpLine(std::string host, std::string port, std::string line)
    : NetworkLine(std::move(host), std::move(port), std::move(line)) {}

TcpLine::~TcpLine() {
    shut_down();
}

base::Status TcpLine::take_hold() {
    return connection_.connect(host_, port_, line_);
}

void TcpLine::shut_down() {
    connection_.disconnect();
    say_line_notices_on_close();
}

// True means the byte is dealt with, even if lost; false asks for it to be offered again. A broken
// connection therefore returns true, or the sender would be stuck on a byte that can never leave.
bool TcpLine::transmit(std::uint8_t byte) {
    if (!connection_.connected()) {
        return true;  // no carrier: the byte is lost
    }
    const base::Result<std::size_t> sent = connection_.send_some(&byte, 1);
    if (!sent.ok()) {
        lose_connection();
        return true;
    }
    return sent.value() == 1;  // else the network holds us back
}

void TcpLine::poll() {
    if (!connection_.connected()) {
        return;
    }
    // A close by the far end shows up here as a failed read. With no room nothing is read, so the
    // close is noticed only at a later poll or by a failing send.
    const base::Status received = connection_.receive_available(
        receive_room(), [this](std::uint8_t byte) { receiver_->line_receive(byte); });
    if (!received.ok()) {
        lose_connection();
    }
}

void TcpLine::lose_connection() {
    if (drop_connection()) {
        tell_connection_lost();
    }
}

}  // namespace lines
