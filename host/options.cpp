#include "host/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "host/bios_keys.h"
#include "host/version.h"
#include "platform/uart_regs.h"

namespace host {
namespace {

constexpr std::int32_t hundredths_per_second = 100;
constexpr std::int32_t hundredths_per_minute = 60 * hundredths_per_second;
constexpr std::int32_t hundredths_per_hour = 60 * hundredths_per_minute;

// The most conventional memory a DOS program could be given for its heap.
constexpr std::uint32_t max_heap_bytes = 640 * 1024;
// A scripted key later than this is a typing error rather than a plan.
constexpr std::int64_t max_key_seconds = 1'000'000;
// A line speed is accepted when the divisor latch can give it within this many per mille.
constexpr std::uint32_t speed_tolerance_per_mille = 10;

bool all_digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A decimal number of at most 9 digits.
bool parse_small_number(std::string_view s, std::uint32_t& value) {
    if (!all_digits(s) || s.size() > 9) {
        return false;
    }
    value = 0;
    for (char c : s) {
        // cppcheck-suppress useStlAlgorithm ; a digit loop reads plainer than a fold
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// "2", "0.5", "1.25": seconds with up to nine decimals, as nanoseconds.
bool parse_seconds(std::string_view s, pc::Nanos& nanos) {
    const std::size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
    if (dot != std::string_view::npos && fraction.empty()) {
        return false;
    }
    if (whole.empty() && fraction.empty()) {
        return false;
    }
    if (!whole.empty() && !all_digits(whole)) {
        return false;
    }
    if (!fraction.empty() && (!all_digits(fraction) || fraction.size() > 9)) {
        return false;
    }
    std::uint32_t seconds = 0;
    if (!whole.empty() && (!parse_small_number(whole, seconds) || seconds > max_key_seconds)) {
        return false;
    }
    pc::Nanos part = 0;
    pc::Nanos scale = pc::nanos_per_second;
    for (char c : fraction) {
        scale /= 10;
        part += (c - '0') * scale;
    }
    nanos = static_cast<pc::Nanos>(seconds) * pc::nanos_per_second + part;
    return true;
}

bool parse_hex_word(std::string_view s, std::uint16_t& word) {
    if (s.size() != 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return false;
    }
    word = 0;
    for (char c : s.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        word = static_cast<std::uint16_t>(word << 4 | digit);
    }
    return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// One key of a --keys list, without its @SECONDS.
bool parse_key_name(std::string_view name, ScriptedKey& key) {
    if (equals_ignoring_case(name, "ctrl-c") || equals_ignoring_case(name, "break")) {
        key.kind = ScriptedKey::Kind::ctrl_break;
        return true;
    }
    key.kind = ScriptedKey::Kind::word;
    if (name.size() == 1 && name[0] > ' ' && name[0] < ascii::del) {
        key.word = *word_for_ascii(static_cast<std::uint8_t>(name[0]));
        return true;
    }
    if (parse_hex_word(name, key.word)) {
        return true;
    }
    if (const auto word = named_key(name)) {
        key.word = *word;
        return true;
    }
    return false;
}

bool parse_key_token(std::string_view token, ScriptedKey& key, std::string& error) {
    std::string_view name = token;
    // The last '@' after the first character starts the time, so "@" alone is the '@' key.
    const std::size_t at = token.rfind('@');
    if (at != std::string_view::npos && at > 0) {
        name = token.substr(0, at);
        pc::Nanos when = 0;
        if (!parse_seconds(token.substr(at + 1), when)) {
            error = "bad time in key \"" + std::string(token) +
                    "\" (@SECONDS is a decimal number such as 2 or 0.5)";
            return false;
        }
        key.at = when;
    }
    if (!parse_key_name(name, key)) {
        error = "unknown key \"" + std::string(name) +
                "\" in --keys (a single character, a key name such as enter, esc, f1 or up, "
                "ctrl-c, or 0xSSAA)";
        return false;
    }
    return true;
}

bool parse_two_digits(std::string_view s, std::int32_t limit, std::int32_t& value) {
    if (s.size() != 2 || !all_digits(s)) {
        return false;
    }
    value = (s[0] - '0') * 10 + (s[1] - '0');
    return value < limit;
}

bool parse_format_letters(std::string_view format, std::uint8_t& lcr) {
    if (format.size() != 3) {
        return false;
    }
    const char data = format[0];
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(format[1])));
    const char stop = format[2];
    if (data < '5' || data > '8' || (stop != '1' && stop != '2')) {
        return false;
    }
    lcr = static_cast<std::uint8_t>(data - '5');  // the word-length field holds length - 5
    if (stop == '2') {
        lcr |= uart::lcr_bits::stop;
    }
    switch (parity) {
        case 'N':
            break;
        case 'O':
            lcr |= uart::lcr_bits::parity;
            break;
        case 'E':
            lcr |= uart::lcr_bits::parity | uart::lcr_bits::epar;
            break;
        case 'M':
            lcr |= uart::lcr_bits::parity | uart::lcr_bits::spar;
            break;
        case 'S':
            lcr |= uart::lcr_bits::parity | uart::lcr_bits::epar | uart::lcr_bits::spar;
            break;
        default:
            return false;
    }
    return true;
}

bool parse_multitasker(std::string_view value, pc::MultitaskerKind& kind) {
    if (value == "none") {
        kind = pc::MultitaskerKind::none;
    } else if (value == "desqview") {
        kind = pc::MultitaskerKind::desqview;
    } else if (value == "doubledos") {
        kind = pc::MultitaskerKind::doubledos;
    } else {
        return false;
    }
    return true;
}

constexpr std::array<std::string_view, 12> option_names{
    "keys", "clock", "start-time",  "screen-dump", "heap", "multitasker",
    "com1", "com2",  "line-format", "trace",       "help", "version",
};

bool known_option(std::string_view name) {
    return std::find(option_names.begin(), option_names.end(), name) != option_names.end();
}

// Applies one "--NAME=VALUE" (or "--NAME") option.
bool apply_option(std::string_view name, const std::optional<std::string>& value, Options& options,
                  std::string& error) {
    const std::string option = "--" + std::string(name);
    if (!known_option(name)) {
        error = "unknown option " + option;
        return false;
    }
    const bool is_flag = name == "help" || name == "version";
    if (is_flag) {
        if (value) {
            error = option + " takes no value";
            return false;
        }
        (name == "help" ? options.help : options.version) = true;
        return true;
    }
    if (!value) {
        error = option + " needs a value (" + option + "=...)";
        return false;
    }
    const std::string& v = *value;
    auto bad = [&](const std::string& expected) {
        error = "bad value \"" + v + "\" for " + option + " (" + expected + ")";
        return false;
    };
    if (name == "keys") {
        return parse_keys(v, options.keys, error);
    }
    if (name == "clock") {
        if (v == "real") {
            options.clock = pc::ClockMode::real_time;
        } else if (v == "virtual") {
            options.clock = pc::ClockMode::virtual_time;
        } else {
            return bad("real or virtual");
        }
        return true;
    }
    if (name == "start-time") {
        std::int32_t hundredths = 0;
        if (!parse_start_time(v, hundredths)) {
            return bad("HH:MM:SS or HH:MM:SS.hh, 24-hour");
        }
        options.start_hundredths = hundredths;
        return true;
    }
    if (name == "screen-dump" || name == "trace") {
        if (v.empty()) {
            return bad("a file name");
        }
        (name == "trace" ? options.trace : options.screen_dump) = v;
        return true;
    }
    if (name == "heap") {
        std::uint32_t bytes = 0;
        if (!parse_small_number(v, bytes) || bytes > max_heap_bytes) {
            return bad("a number of bytes from 0 to " + std::to_string(max_heap_bytes));
        }
        options.heap_bytes = bytes;
        return true;
    }
    if (name == "multitasker") {
        if (!parse_multitasker(v, options.multitasker)) {
            return bad("none, desqview or doubledos");
        }
        return true;
    }
    if (name == "com1" || name == "com2") {
        if (v.empty()) {
            return bad("a line such as sim, sim:PROFILE or none");
        }
        options.com[name == "com1" ? 0 : 1] = v;
        return true;
    }
    if (name == "line-format") {
        std::string why;
        if (!parse_line_format(v, options.com_divisor, options.com_lcr, why)) {
            return bad(why);
        }
        return true;
    }
    error = "unknown option " + option;
    return false;
}

}  // namespace

bool parse_keys(const std::string& list, std::vector<ScriptedKey>& keys, std::string& error) {
    if (list.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string_view token = std::string_view(list).substr(
            start, comma == std::string::npos ? comma : comma - start);
        if (token.empty()) {
            error = "empty key in --keys \"" + list + "\" (keys are separated by single commas)";
            return false;
        }
        ScriptedKey key;
        if (!parse_key_token(token, key, error)) {
            return false;
        }
        keys.push_back(key);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

bool parse_start_time(const std::string& text, std::int32_t& hundredths) {
    // HH:MM:SS, optionally .hh
    if (text.size() != 8 && text.size() != 11) {
        return false;
    }
    if (text[2] != ':' || text[5] != ':') {
        return false;
    }
    std::int32_t h = 0, m = 0, s = 0, cs = 0;
    const std::string_view t(text);
    if (!parse_two_digits(t.substr(0, 2), 24, h) || !parse_two_digits(t.substr(3, 2), 60, m) ||
        !parse_two_digits(t.substr(6, 2), 60, s)) {
        return false;
    }
    if (text.size() == 11 && (text[8] != '.' || !parse_two_digits(t.substr(9, 2), 100, cs))) {
        return false;
    }
    hundredths =
        h * hundredths_per_hour + m * hundredths_per_minute + s * hundredths_per_second + cs;
    return true;
}

bool parse_line_format(const std::string& text, std::uint16_t& divisor, std::uint8_t& lcr,
                       std::string& error) {
    const std::size_t colon = text.find(':');
    const std::string_view speed_text = std::string_view(text).substr(0, colon);
    std::uint32_t speed = 0;
    if (!parse_small_number(speed_text, speed) || speed == 0 || speed > uart::divisor_base) {
        error = "SPEED[:FORMAT], a speed in bits per second up to 115200";
        return false;
    }
    const std::uint32_t d = (uart::divisor_base + speed / 2) / speed;
    const std::uint32_t actual = uart::divisor_base / d;
    const std::uint32_t off = actual > speed ? actual - speed : speed - actual;
    if (d > UINT16_MAX || off * 1000 > speed * speed_tolerance_per_mille) {
        error = "the UART's divisor cannot give " + std::to_string(speed) +
                " bps; use a speed such as 2400, 9600, 19200 or 115200";
        return false;
    }
    std::uint8_t format = uart::lcr_bits::wlen8;
    if (colon != std::string::npos && !parse_format_letters(text.substr(colon + 1), format)) {
        error = "FORMAT is data bits 5-8, parity N, E, O, M or S, stop bits 1 or 2, e.g. 8N1";
        return false;
    }
    divisor = static_cast<std::uint16_t>(d);
    lcr = format;
    return true;
}

bool parse_options(const std::vector<std::string>& argv, Options& options, std::string& error) {
    std::size_t i = 1;
    for (; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            break;
        }
        const std::size_t eq = word.find('=');
        const std::string name = word.substr(2, eq == std::string::npos ? eq : eq - 2);
        std::optional<std::string> value;
        if (eq != std::string::npos) {
            value = word.substr(eq + 1);
        }
        if (!apply_option(name, value, options, error)) {
            return false;
        }
    }
    options.args.assign(argv.begin() + static_cast<std::ptrdiff_t>(std::min(i, argv.size())),
                        argv.end());
    return true;
}

std::string version_text() {
    return std::string("trellmod ") + version + " (TRELLMOD V1.0 on a software PC)\n";
}

std::string help_text() {
    return R"(Usage: trellmod [HOST OPTIONS] [--] [ARG...]

Runs TRELLMOD on a software PC. Host options come first; the remaining words
become the DOS program's command line, e.g. "trellmod --com1=sim 1".

Host options:
  --keys=LIST          scripted keystrokes, comma-separated: a single character
                       (q, x, 1 ...), enter, esc, space, tab, backspace, f1..f10,
                       up, down, left, right, home, end, pgup, pgdn, ins, del,
                       ctrl-c or break (Ctrl-Break), or 0xSSAA (scan code SS,
                       character AA). KEY@SECONDS: not before that many seconds
                       after start; keys without @ are there at once, in order.
  --clock=real|virtual real time (default), or a virtual clock that jumps over
                       waits: the same run, replayed deterministically and fast
  --start-time=HH:MM:SS[.hh]
                       the time of day at power-on (default: the host's clock)
  --screen-dump=FILE   write the final 80x25 screen to FILE as text at exit
  --heap=BYTES         the DOS heap's size (0 to 655360)
  --multitasker=none|desqview|doubledos
                       the multitasker the program finds (default none)
  --com1=LINE          what is attached to COM1 (3F8h, IRQ 4)
  --com2=LINE          what is attached to COM2 (2F8h, IRQ 3)
                       LINE: sim (the simulated modem), sim:PROFILE (v250,
                       reject, silent, ring, script=FILE), a serial device
                       PATH[:SPEED[:FORMAT]] such as /dev/ttyUSB0,
                       tcp:HOST:PORT, rfc2217:HOST:PORT, or none.
                       Default: COM1 /dev/ttyS0, COM2 /dev/ttyS1; with
                       --clock=virtual a port not named has nothing attached
  --line-format=SPEED[:FORMAT]
                       the UART's speed and format at power-on (default
                       19200:8N1); the program keeps what it finds
  --trace=FILE         log every event on the attached lines, with its time
  --help, --version    print this text or the version and exit

Without a terminal, keys come only from --keys. Exit codes: the program's own
(0, 255 after Ctrl-Break, a run-time error's code), 1 when a line cannot be
opened, 2 for a bad option, 3 when the program waits for a key that cannot
come, 128+N after signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
)";
}

}  // namespace host
