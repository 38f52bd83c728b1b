// The launcher's command line: host options first ("--NAME=VALUE", "--NAME VALUE", "-h",
// "-V"), ended by the first other word or "--"; then the words that become the DOS program's
// command tail. A device or network line as the first word stands for "--com1=LINE 1".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/pc/machine.h"
#include "platform/uart_regs.h"

namespace host {

// One scripted keystroke from --keys.
struct ScriptedKey {
    enum class Kind { word, ctrl_break };
    Kind kind = Kind::word;
    std::uint16_t word = 0;  // the BIOS keyboard word (scan code, character) for Kind::word
    // Not available before this time after power-on; unset: available at once.
    std::optional<base::Nanos> at;

    bool operator==(const ScriptedKey&) const = default;
};

struct Options {
    std::vector<ScriptedKey> keys;
    base::ClockMode clock = base::ClockMode::real_time;
    std::optional<std::int32_t> start_hundredths;  // unset: the host's local time
    std::string screen_dump;                       // empty: none
    std::optional<std::uint32_t> heap_bytes;       // unset: the machine's default
    pc::MultitaskerKind multitasker = pc::MultitaskerKind::none;
    // --com1, --com2; unset: the default line
    std::array<std::optional<std::string>, uart::com_port_count> com;
    // --line-format: the UART's settings at power-on, the machine's own unless given.
    std::uint16_t com_divisor = pc::MachineConfig{}.com_divisor;
    std::uint8_t com_lcr = pc::MachineConfig{}.com_lcr;
    std::string trace;     // empty: no trace
    std::string timeline;  // --timeline: the picture of the run; empty: none
    std::string result;    // --result: empty: no result file
    // --exit-status: the outcome's code (the default), or with dos the DOS program's own.
    bool exit_status_by_outcome = true;
    bool quiet = false;  // --quiet: no screen, no notices; the outcome line and result file
    bool help = false;
    bool version = false;
    bool list = false;              // --list: the serial devices, then exit
    std::vector<std::string> args;  // the DOS command line's words

    // A bank: two or more line words run the setup on every line at once (see host/bank/).
    std::vector<std::string> bank_lines;
    std::string log_dir;      // --log-dir: each line's transcript (and trace) in its own file
    bool keep_going = false;  // --keep-going: the lines that open run when others cannot
    // Set by a bank for the runs it starts: its progress channel, its go channel, and the
    // one run that shows the banner and takes the answer.
    int bank_progress_fd = -1;
    int bank_go_fd = -1;
    bool bank_gate = false;
    // Every option given, as "--NAME=VALUE" or "--NAME", so a bank can hand them on.
    std::vector<std::string> given;

    bool operator==(const Options&) const = default;
};

// Parses argv[1..] with getopt_long. A failure's sentence (without the program's name) names
// the unknown option or the bad value.
base::Result<Options> parse_options(const std::vector<std::string>& argv);

// The pieces, for the parser and its tests.
base::Result<std::vector<ScriptedKey>> parse_keys(const std::string& list);
// HH:MM:SS[.hh] as hundredths since midnight; nothing for a bad time.
std::optional<std::int32_t> parse_start_time(const std::string& text);
// SPEED[:FORMAT] as the UART's divisor and LCR.
struct LineSetting {
    std::uint16_t divisor;
    std::uint8_t lcr;
};
base::Result<LineSetting> parse_line_format(const std::string& text);

// The text that --help prints.
std::string help_text();
// The text that --version prints.
std::string version_text();

}  // namespace host
