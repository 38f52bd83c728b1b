// The Telnet stream reader that both ends of an RFC 2217 line use. Two properties on every
// input: read as a raw stream (the first byte's low bit says whether the sender is in binary
// mode) it keeps its bounds; and taken as data, escaped as the server side sends data and
// read back, it comes out byte for byte, in binary mode and outside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "lines/com_port_option.h"
#include "lines/rfc2217_server.h"
#include "lines/telnet_reader.h"

namespace {

// Longer than any COM-PORT-OPTION command: what the reader keeps of a subnegotiation.
constexpr std::size_t longest_kept_subnegotiation = 64;

void read_raw(const std::uint8_t* data, std::size_t size, bool binary) {
    lines::TelnetReader reader;
    for (std::size_t i = 0; i < size; ++i) {
        const lines::TelnetReader::Event event = reader.feed(data[i], binary);
        fuzz::check(reader.subnegotiation().size() <= longest_kept_subnegotiation,
                    "a subnegotiation is kept only to its bound");
        if (event.kind == lines::TelnetReader::Event::Kind::option) {
            fuzz::check(
                event.command >= lines::telnet::will && event.command <= lines::telnet::dont,
                "an option event carries WILL, WONT, DO or DONT");
        }
    }
}

void round_trip(const std::uint8_t* data, std::size_t size, bool binary) {
    lines::Rfc2217Server server;
    server.reset();
    if (binary) {
        std::string ignored;
        const std::uint8_t do_binary[] = {lines::telnet::iac, lines::telnet::do_,
                                          lines::telnet::opt_binary};
        server.receive(do_binary, sizeof do_binary, ignored);
    }
    std::string stream;
    for (std::size_t i = 0; i < size; ++i) {
        server.send_data(data[i], stream);
    }
    lines::TelnetReader reader;
    std::string decoded;
    for (char c : stream) {
        const lines::TelnetReader::Event event = reader.feed(static_cast<std::uint8_t>(c), binary);
        fuzz::check(event.kind == lines::TelnetReader::Event::Kind::data ||
                        event.kind == lines::TelnetReader::Event::Kind::none,
                    "escaped data reads as data only");
        if (event.kind == lines::TelnetReader::Event::Kind::data) {
            decoded.push_back(static_cast<char>(event.byte));
        }
    }
    fuzz::check(decoded == std::string(reinterpret_cast<const char*>(data), size),
                "escaped data reads back as it was sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool binary = (data[0] & 1) != 0;
    read_raw(data + 1, size - 1, binary);
    round_trip(data, size, false);
    round_trip(data, size, true);
    return 0;
}
