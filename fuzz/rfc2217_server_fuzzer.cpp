// trellmod-modem's RFC 2217 server side fed what a hostile client might send, with the modem's
// line changes and data going the other way in between. Input: a sequence of commands, each a
// byte whose low two bits say what it is:
//   0: the client sends the next N bytes (N = the command's upper six bits + 1)
//   1: the modem's lines become the next byte
//   2: the modem sends the next byte as data
//   3: the connection is new (reset)
// Every answer the server gives must be well-formed Telnet that holds no data, the lines it
// reports to the modem only DTR and RTS, and data it sends must read back as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "lines/com_port_option.h"
#include "lines/rfc2217_server.h"
#include "lines/telnet_reader.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint8_t kind_mask = 0x03;
constexpr int count_shift = 2;
constexpr std::uint8_t control_lines = uart::mcr_bits::dtr | uart::mcr_bits::rts;

enum Command : std::uint8_t { client_bytes, modem_lines, modem_data, new_connection };

// The client's view of what the server sent: commands and subnegotiations, or data.
struct ClientView {
    lines::TelnetReader reader;
    bool binary = false;

    // Reads out; returns the data bytes found in it.
    std::string read(const std::string& out) {
        std::string data;
        for (char c : out) {
            const auto event = reader.feed(static_cast<std::uint8_t>(c), binary);
            if (event.kind == lines::TelnetReader::Event::Kind::data) {
                data.push_back(static_cast<char>(event.byte));
            }
        }
        return data;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    lines::Rfc2217Server server;
    std::string received;
    server.on_data = [&received](std::uint8_t byte) {
        received.push_back(static_cast<char>(byte));
    };
    server.on_control = [](std::uint8_t lines) {
        fuzz::check((lines & ~control_lines) == 0, "the client changes only DTR and RTS");
    };
    server.reset();
    ClientView client;
    while (!input.empty()) {
        const std::uint8_t command = input.byte();
        std::string out;
        switch (command & kind_mask) {
            case client_bytes: {
                std::size_t count = (command >> count_shift) + 1;
                const std::uint8_t* bytes = input.bytes(count);
                server.receive(bytes, count, out);
                fuzz::check(client.read(out).empty(), "an answer holds no data");
                break;
            }
            case modem_lines:
                server.modem_state(input.byte(), out);
                fuzz::check(client.read(out).empty(), "a modem-state notice holds no data");
                break;
            case modem_data: {
                const std::uint8_t byte = input.byte();
                // The client reads in binary mode exactly when the server said it would send so;
                // a fresh reader knows no half-read command from before.
                client = ClientView{};
                std::string probe;
                server.send_data(ascii::cr, probe);
                client.binary = probe.size() == 1;
                server.send_data(byte, out);
                fuzz::check(client.read(out) == std::string(1, static_cast<char>(byte)),
                            "a data byte reads back as it was sent");
                break;
            }
            case new_connection:
                server.reset();
                client = ClientView{};
                fuzz::check(server.control() == control_lines, "a new client finds DTR and RTS on");
                break;
        }
        fuzz::check((server.control() & ~control_lines) == 0, "the lines are DTR and RTS only");
    }
    return 0;
}
