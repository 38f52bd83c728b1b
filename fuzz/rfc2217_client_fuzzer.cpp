// The rfc2217: line's reading of what a network serial server sends, over a real loopback
// connection to a server played by this program. The first byte's low bit chooses:
//   0: the rest of the input is all the server ever sends, from the first byte of the
//      negotiation on; it then closes the connection (open() ends, agreed or not)
//   1: the server first takes up every option the line offers, and the rest is commands,
//      each a byte whose low two bits say what it is:
//        0: the server sends the next N bytes (N = the command's upper six bits + 1)
//        1: the PC transmits the next byte    2: DTR and RTS become the next byte's low bits
//        3: the line takes in what has come
// The line must report only CTS, DSR, RI and DCD, count as acknowledged only the SET-CONTROL
// values it sends, and pass on no more data than the server sent.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/line.h"
#include "fuzz_input.h"
#include "lines/com_port_option.h"
#include "lines/rfc2217_line.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint8_t kind_mask = 0x03;
constexpr int count_shift = 2;
constexpr std::uint8_t control_lines = uart::mcr_bits::dtr | uart::mcr_bits::rts;
constexpr int accept_wait_ms = 5000;

enum Command : std::uint8_t { server_sends, pc_transmits, pc_control, line_polls };

using namespace lines;

const std::uint8_t agreeing[] = {
    telnet::iac,        telnet::do_,        telnet::opt_com_port, telnet::iac,     telnet::do_,
    telnet::opt_binary, telnet::iac,        telnet::do_,          telnet::opt_sga, telnet::iac,
    telnet::will,       telnet::opt_binary, telnet::iac,          telnet::will,    telnet::opt_sga,
};

// A listening socket on a free loopback port, for the whole fuzzing run.
class Listener {
  public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        fuzz::check(m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                        ::listen(m_fd, 4) == 0 &&
                        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                    "a loopback port to listen on");
        m_port = std::to_string(ntohs(address.sin_port));
    }
    const std::string& port() const { return m_port; }

    // The next client, or -1 when none comes in time.
    int accept_peer() const {
        pollfd waiter{m_fd, POLLIN, 0};
        if (::poll(&waiter, 1, accept_wait_ms) != 1) {
            return -1;
        }
        return ::accept(m_fd, nullptr, nullptr);
    }

  private:
    int m_fd = -1;
    std::string m_port;
};

void send_all(int fd, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        data += sent;
        count -= static_cast<std::size_t>(sent);
    }
}

// What the line sends is read and dropped, so that it never waits for room.
void drain(int fd) {
    std::uint8_t buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

struct PcSide : base::LineReceiver {
    std::size_t received = 0;
    void line_receive(std::uint8_t /*byte*/) override { ++received; }
    void line_status(std::uint8_t msr_lines) override {
        fuzz::check((msr_lines & ~uart::msr_bits::lines) == 0, "the line reports input lines only");
    }
};

bool is_set_control_value(std::uint8_t value) {
    return value == com_port::dtr_on || value == com_port::dtr_off || value == com_port::rts_on ||
           value == com_port::rts_off;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Listener listener;
    if (size == 0) {
        return 0;
    }
    const bool agree = (data[0] & 1) != 0;
    fuzz::Input input(data + 1, size - 1);

    base::Clock clock{base::ClockMode::virtual_time};
    PcSide pc_side;
    Rfc2217Line line("127.0.0.1", listener.port(), "rfc2217:127.0.0.1:" + listener.port());
    line.attach(pc_side, clock);

    int server = -1;
    std::size_t server_sent = 0;
    std::thread answer([&] {
        server = listener.accept_peer();
        if (server < 0) {
            return;
        }
        if (agree) {
            send_all(server, agreeing, sizeof agreeing);
            return;
        }
        std::size_t count = input.left();
        const std::uint8_t* bytes = input.bytes(count);
        send_all(server, bytes, count);
        server_sent = count;
        ::shutdown(server, SHUT_WR);
    });
    const base::Status opened = line.open();
    answer.join();
    fuzz::check(server >= 0, "the line connects");
    fuzz::check(!agree || (opened.ok() && line.com_port_agreed()),
                "a server that takes up every option is agreed with");

    while (!input.empty()) {
        const std::uint8_t command = input.byte();
        switch (command & kind_mask) {
            case server_sends: {
                std::size_t count = (command >> count_shift) + 1;
                const std::uint8_t* bytes = input.bytes(count);
                send_all(server, bytes, count);
                server_sent += count;
                break;
            }
            case pc_transmits:
                line.transmit(input.byte());
                break;
            case pc_control:
                line.set_control(input.byte() & control_lines);
                break;
            case line_polls:
                line.poll();
                break;
        }
        drain(server);
    }
    line.poll();
    for (std::uint8_t value : line.acknowledged_controls()) {
        fuzz::check(is_set_control_value(value), "only SET-CONTROL values sent are acknowledged");
    }
    fuzz::check(pc_side.received <= server_sent, "no more data than the server sent");
    line.close();
    ::close(server);
    return 0;
}
