// A Hayes-compatible modem on the far end of a serial line, without a telephone line behind
// it: it interprets AT command lines, keeps S-registers and a stored profile, and answers
// with result codes, but every call attempt fails. It is a plain LineBackend: the software
// PC's UART drives it on the virtual clock, and a real-time program can drive it from a pty
// or a socket just as well.
//
// Command lines begin with "AT" (either letter in either case) and end with the S3 character
// (CR); the S5 character (BS) takes back the last one. "A/" repeats the last line. While E1,
// every character received in command state is echoed at once. The result of a line follows
// a short processing time (after Z, the reset's time); under V1 it is S3 S4 TEXT S3 S4, under
// V0 the code's number and S3, under Q1 nothing; the modem takes no input until it has
// answered.
//
// DTR acts only when it drops for longer than dtr_drop_time, as &D says (&D2 ends a call
// attempt, &D3 resets to the stored profile); commands are taken whatever DTR's state.
// DCD is on only under &C0, since no carrier ever comes; CTS and DSR are always on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "lines/line_base.h"

namespace lines {

enum class ModemProfile {
    standard,  // accepts the vendor extensions &H &R &S &B &K and X0-X7
    v250,      // X0-X4 only; an unknown &-command ends the parsing of its line, which is OK
    reject,    // any line holding a vendor extension answers ERROR and changes nothing
    silent,    // never answers and echoes nothing
    ring,      // as standard, on a line that rings every ring_period
};

enum class ResultCode : std::uint8_t {
    ok = 0,
    connect = 1,
    ring = 2,
    no_carrier = 3,
    error = 4,
    no_dial_tone = 6,
    busy = 7,
    no_answer = 8,
};

const char* result_text(ResultCode code);

// Everything the modem's profile memory holds.
struct ModemSettings {
    bool echo = true;                      // E
    bool quiet = false;                    // Q
    bool verbose = true;                   // V
    std::uint8_t result_level = 4;         // X
    std::uint8_t speaker = 1;              // M
    std::uint8_t volume = 2;               // L
    std::uint8_t carrier_mode = 1;         // &C: 0 DCD always on, 1 DCD follows the carrier
    std::uint8_t dtr_mode = 2;             // &D: 0 ignore, 1 command state, 2 hang up, 3 reset
    std::array<std::uint8_t, 5> vendor{};  // &H &R &S &B &K, in that order
    std::array<std::uint8_t, 256> s{};     // S-registers

    static ModemSettings factory();
    bool operator==(const ModemSettings&) const = default;
};

class SimModem : public LineBase {
  public:
    static constexpr base::Nanos processing_time = 5 * base::nanos_per_ms;  // before each result
    static constexpr base::Nanos dtr_drop_time =
        10 * base::nanos_per_ms;                                        // DTR low this long counts
    static constexpr base::Nanos reset_time = 50 * base::nanos_per_ms;  // ATZ / &D3: deaf meanwhile
    static constexpr base::Nanos ring_period =
        6 * base::nanos_per_second;  // the ring profile's cadence
    static constexpr base::Nanos ring_on_time = 2 * base::nanos_per_second;  // RI high per ring

    explicit SimModem(ModemProfile profile = ModemProfile::standard);
    ~SimModem() override;
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    void close() override;
    bool transmit(std::uint8_t byte) override;
    void set_control(std::uint8_t mcr_lines) override;
    std::uint8_t initial_status() const override;

    ModemProfile profile() const { return profile_; }
    const ModemSettings& active() const { return active_; }
    const ModemSettings& stored() const { return stored_; }

  private:
    enum class Input { idle, got_a, command };  // where the modem stands in "AT...CR"
    enum class Call { none, dialing, answering };

    // What reading a command leaves: go on, stop with OK or ERROR, or stop and let a call
    // attempt answer later.
    enum class Step { next, ok, error, later };
    struct CommandLine;

    void receive_command_char(std::uint8_t byte);
    void process_line(const std::string& line, bool overflow);
    // Applies a command line (what follows "AT") and returns what the modem answers, or
    // nothing more when a call attempt has started and will answer later.
    std::string execute(const std::string& line);
    Step basic_command(char letter, CommandLine& command, std::string& info);
    Step ampersand_command(CommandLine& command);
    Step s_register(CommandLine& command, std::string& info);
    static Step set_flag(CommandLine& command, bool& setting);
    static Step set_level(CommandLine& command, std::uint8_t& setting, unsigned limit);
    void dial();
    bool line_has_vendor_extension(const std::string& line) const;

    std::string result_bytes(ResultCode code) const;
    std::string info_bytes(const std::string& text) const;
    void send(const std::string& bytes);
    void attached() override;

    void start_call(Call kind, base::Nanos give_up_after, ResultCode result);
    void end_call(ResultCode code);
    void on_dtr_dropped();
    void ring_once();

    std::uint8_t status_lines() const;
    void update_status();

    ModemProfile profile_;
    ModemSettings active_;
    ModemSettings stored_;  // the non-volatile profile: &W writes it, Z and power-on read it
    Input input_ = Input::idle;
    std::string line_;  // the command line being typed, after "AT"
    bool line_overflow_ = false;
    std::string last_line_;       // for A/
    base::Nanos deaf_until_ = 0;  // processing a line or resetting: input is dropped until then
    Call call_ = Call::none;
    bool dtr_ = false;
    bool ringing_ = false;  // RI is high
    // Reset whenever what a pending event was scheduled for is over: a call attempt that
    // ended, a DTR drop that DTR's return made a glitch.
    base::EventGuard call_events_;
    base::EventGuard dtr_events_;
};

}  // namespace lines
