/*
 * Turns the launcher's command line into an Options record and writes the help and version texts.
 * One table of rows drives both: parse_options has getopt_long read the words against it, and the
 * row found applies its value to the record through its setter. The first failure ends the parse
 * and is returned as a message. Options take effect in the order given, so a repeated one
 * overrides the earlier, except for keys, which add up. The words left over become a bank of
 * lines, one line for COM1, or the DOS program's arguments.
 */
#include "host/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

#include "base/near_miss.h"
#include "base/spoken_list.h"
#include "host/bios_keys.h"
#include "host/option_table.h"
#include "host/outcome.h"
#include "host/version.h"
#include "lines/line_factory.h"
#include "platform/day_clock.h"
#include "platform/uart_regs.h"

namespace host {
namespace {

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
    // Nine digits at most keep the result, at its largest 999,999,999, inside 32 bits; leading
    // zeros count towards the nine. value is written only when the text is accepted.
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
bool parse_seconds(std::string_view s, base::Nanos& nanos) {
    // Without a dot, find gives npos and substr takes the whole text. ".5" is accepted with an
    // empty whole part; "2." and "." are refused for a dot with nothing after it, and the empty
    // text by the test that follows.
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
    base::Nanos part = 0;
    base::Nanos scale = base::nanos_per_second;
    for (char c : fraction) {
        // Each decimal is worth a tenth of the one before, in integers so that nothing is rounded:
        // for "1.25" the 2 adds 200,000,000 and the 5 adds 50,000,000, which with the whole second
        // makes 1,250,000,000. Nine decimals bring scale down to 1; a tenth would bring it to 0.
        scale /= 10;
        part += (c - '0') * scale;
    }
    nanos = static_cast<base::Nanos>(seconds) * base::nanos_per_second + part;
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
        // Each digit shifts the earlier ones up by four bits: 0x1C0D passes through 0x1, 0x1C and
        // 0x1C0. On a bad digit word keeps what was read so far, so it counts only when the result
        // is true.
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

// The names of Ctrl-Break in a --keys list.
constexpr std::string_view break_key_names[] = {"ctrl-c", "break"};

// One key of a --keys list, without its @SECONDS.
bool parse_key_name(std::string_view name, ScriptedKey& key) {
    if (std::any_of(std::begin(break_key_names), std::end(break_key_names),
                    [&](std::string_view b) { return equals_ignoring_case(name, b); })) {
        key.kind = ScriptedKey::Kind::ctrl_break;
        return true;
    }
    key.kind = ScriptedKey::Kind::word;
    // A blank is outside this range and has to be given by name; a comma does not get here,
    // because parse_keys splits at it, but 0xSSAA can stand for its key. The dereference relies on
    // word_for_ascii having a word for each character from '!' to '~'.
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

base::Result<ScriptedKey> parse_key_token(std::string_view token) {
    ScriptedKey key;
    std::string_view name = token;
    // The last '@' after the first character starts the time, so "@" alone is the '@' key.
    const std::size_t at = token.rfind('@');
    // "q@2" splits into q and 2 seconds, and "@@2" into the @ key and 2 seconds. In "@2" the sign
    // is the first character, so the whole token is taken as a name. Without a time key.at keeps
    // its default.
    if (at != std::string_view::npos && at > 0) {
        name = token.substr(0, at);
        base::Nanos when = 0;
        if (!parse_seconds(token.substr(at + 1), when)) {
            return base::fail("bad time in key \"" + std::string(token) +
                              "\" (@SECONDS is a decimal number such as 2 or 0.5)");
        }
        key.at = when;
    }
    if (!parse_key_name(name, key)) {
        std::vector<std::string_view> names = key_names();
        names.insert(names.end(), std::begin(break_key_names), std::end(break_key_names));
        return base::fail("unknown key \"" + std::string(name) +
                          "\" in --keys (a single character, a key name such as enter, esc, f1 "
                          "or up, ctrl-c, or 0xSSAA)" +
                          base::did_you_mean(name, names));
    }
    return key;
}

bool parse_two_digits(std::string_view s, std::int32_t limit, std::int32_t& value) {
    if (s.size() != 2 || !all_digits(s)) {
        return false;
    }
    value = (s[0] - '0') * 10 + (s[1] - '0');
    return value < limit;
}

// Builds the line control register's value from three characters such as 8N1; the parity letter
// may be lower case. lcr may be half built when the result is false, as parity is checked last, so
// a caller has to drop it then.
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
            // With spar set the parity bit no longer depends on the data: it is sent as 1 for
            // mark, where epar is clear, and as 0 for space, where epar is set.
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

// Parses a --keys list and adds its keys to those given before.
base::Status append_keys(const std::string& list, std::vector<ScriptedKey>& keys) {
    // The whole list is parsed before a key is added, so a bad list leaves keys as they were.
    // Appending keeps the command line's order: "--keys=q -y" gives q and then enter. An empty
    // list parses to no keys and is accepted.
    base::Result<std::vector<ScriptedKey>> parsed = parse_keys(list);
    if (!parsed.ok()) {
        return parsed.failure();
    }
    const std::vector<ScriptedKey> more = parsed.take();
    keys.insert(keys.end(), more.begin(), more.end());
    return {};
}

// A value that names a file or a folder: anything but nothing.
base::Status set_path(const OptionValue& v, std::string& path, const char* expected) {
    if (v.text.empty()) {
        return v.bad(expected);
    }
    path = v.text;
    return {};
}

base::Status set_com(const OptionValue& v, std::optional<std::string>& line) {
    if (v.text.empty()) {
        return v.bad("a line such as sim, sim:PROFILE or none");
    }
    line = v.text;
    return {};
}

base::Status set_fd(const OptionValue& v, int& fd) {
    std::uint32_t number = 0;
    if (!parse_small_number(v.text, number)) {
        return v.bad("a file descriptor");
    }
    fd = static_cast<int>(number);
    return {};
}

// The words an option takes, each with what it sets.
template <typename T>
struct Choice {
    std::string_view word;
    T value;
};

constexpr Choice<base::ClockMode> clock_choices[] = {
    {"real", base::ClockMode::real_time},
    {"virtual", base::ClockMode::virtual_time},
};
constexpr Choice<bool> exit_status_choices[] = {{"dos", false}, {"outcome", true}};
constexpr Choice<pc::MultitaskerKind> multitasker_choices[] = {
    {"none", pc::MultitaskerKind::none},
    {"desqview", pc::MultitaskerKind::desqview},
    {"doubledos", pc::MultitaskerKind::doubledos},
};

// Sets value to the choice the option's value names; a value that names none is refused with
// the words there are ("real or virtual") and the nearest of them.
template <typename T>
base::Status choose(const OptionValue& v, std::span<const Choice<T>> choices, T& value) {
    // Words are matched exactly, upper and lower case apart. The list is gathered along the way
    // and is complete only when nothing matched, the one case in which it is used.
    std::vector<std::string_view> words;
    for (const Choice<T>& choice : choices) {
        if (v.text == choice.word) {
            value = choice.value;
            return {};
        }
        words.push_back(choice.word);
    }
    return v.bad(base::spoken_list(words, "or"), words);
}

base::Status set_clock(const OptionValue& v, Options& o) {
    // The span is spelled out because template deduction considers no conversion: a plain array
    // would not match choose's span parameter.
    return choose(v, std::span<const Choice<base::ClockMode>>(clock_choices), o.clock);
}

base::Status set_start_time(const OptionValue& v, Options& o) {
    const std::optional<std::int32_t> hundredths = parse_start_time(v.text);
    if (!hundredths) {
        return v.bad("HH:MM:SS or HH:MM:SS.hh, 24-hour");
    }
    o.start_hundredths = *hundredths;
    return {};
}

base::Status set_exit_status(const OptionValue& v, Options& o) {
    return choose(v, std::span<const Choice<bool>>(exit_status_choices), o.exit_status_by_outcome);
}

base::Status set_heap(const OptionValue& v, Options& o) {
    std::uint32_t bytes = 0;
    if (!parse_small_number(v.text, bytes) || bytes > max_heap_bytes) {
        return v.bad("a number of bytes from 0 to " + std::to_string(max_heap_bytes));
    }
    o.heap_bytes = bytes;
    return {};
}

base::Status set_multitasker(const OptionValue& v, Options& o) {
    return choose(v, std::span<const Choice<pc::MultitaskerKind>>(multitasker_choices),
                  o.multitasker);
}

base::Status set_line_format(const OptionValue& v, Options& o) {
    const base::Result<LineSetting> setting = parse_line_format(v.text);
    if (!setting.ok()) {
        return v.bad(setting.error());
    }
    // Divisor and format are set together: a value without a format also puts the format back to
    // 8N1, even after an earlier --line-format that named another.
    o.com_divisor = setting.value().divisor;
    o.com_lcr = setting.value().lcr;
    return {};
}

// Every host option, in the order --help lists them. A value option's "--NAME VALUE" is
// "--NAME=VALUE"; getopt_long also takes an unambiguous abbreviation of a name.
constexpr OptionRow<Options> option_rows[] = {
    {"keys", 0, true, [](const OptionValue& v, Options& o) { return append_keys(v.text, o.keys); },
     "--keys=LIST",
     "scripted keystrokes, comma-separated: a single character\n"
     "(q, x, 1 ...), enter, esc, space, tab, backspace,\n"
     "f1..f10, up, down, left, right, home, end, pgup, pgdn,\n"
     "ins, del, ctrl-c or break (Ctrl-Break), or 0xSSAA (scan\n"
     "code SS, character AA). KEY@SECONDS: not before that\n"
     "many seconds after start; keys without @ are there at\n"
     "once, in order."},
    // The banner's prompt takes any key but Q to go on; Enter is the one a user types.
    {"yes", 'y', false, [](const OptionValue&, Options& o) { return append_keys("enter", o.keys); },
     "-y, --yes",
     "answer the banner's prompt so the run goes on: the same\n"
     "as --keys=enter"},
    {"clock", 0, true, set_clock, "--clock=real|virtual",
     "real time (default), or a virtual clock that jumps over\n"
     "waits: the same run, replayed deterministically and fast"},
    {"start-time", 0, true, set_start_time, "--start-time=HH:MM:SS[.hh]",
     "the time of day at power-on (default: the host's clock)"},
    {"screen-dump", 0, true,
     [](const OptionValue& v, Options& o) { return set_path(v, o.screen_dump, "a file name"); },
     "--screen-dump=FILE", "write the final 80x25 screen to FILE as text at exit"},
    {"result", 'r', true,
     [](const OptionValue& v, Options& o) { return set_path(v, o.result, "a file name"); },
     "-r, --result=FILE",
     "write how the run ended to FILE as one JSON object\n"
     "(outcome, port, line, cycles, commands, last_response,\n"
     "duration_s, notices ...), replaced whole at every end"},
    {"exit-status", 0, true, set_exit_status, "--exit-status=dos|outcome",
     "the exit code: the DOS program's own, or one for each\n"
     "outcome (see below; the default)"},
    {"heap", 0, true, set_heap, "--heap=BYTES", "the DOS heap's size (0 to 655360)"},
    {"multitasker", 0, true, set_multitasker, "--multitasker=none|desqview|doubledos",
     "the multitasker the program finds (default none)"},
    {"com1", 0, true, [](const OptionValue& v, Options& o) { return set_com(v, o.com[0]); },
     "--com1=LINE", "what is attached to COM1 (3F8h, IRQ 4)"},
    {"com2", 0, true, [](const OptionValue& v, Options& o) { return set_com(v, o.com[1]); },
     "--com2=LINE",
     "what is attached to COM2 (2F8h, IRQ 3)\n"
     "LINE: sim (the simulated modem), sim:PROFILE (v250,\n"
     "reject, silent, ring, script=FILE), a serial device\n"
     "PATH[:SPEED[:FORMAT]] such as /dev/ttyUSB0,\n"
     "tcp:HOST:PORT, rfc2217:HOST:PORT, or none.\n"
     "Default: @DEFAULT_LINES@, said after\n"
     "the run; with --clock=virtual a port not named has\n"
     "nothing attached. The line of the port the program\n"
     "opens is opened (or connected) before the banner"},
    {"line-format", 0, true, set_line_format, "--line-format=SPEED[:FORMAT]",
     "the UART's speed and format at power-on (default\n"
     "19200:8N1); the program keeps what it finds"},
    {"trace", 't', true,
     [](const OptionValue& v, Options& o) { return set_path(v, o.trace, "a file name"); },
     "-t, --trace=FILE",
     "log every event on the attached lines, with its time;\n"
     "in a bank FILE is a folder: one trace per line in it"},
    {"timeline", 0, true,
     [](const OptionValue& v, Options& o) { return set_path(v, o.timeline, "a file name"); },
     "--timeline=FILE",
     "draw the run as an SVG timing diagram in FILE when it\n"
     "ends (see trellmod-trace); in a bank FILE is a folder:\n"
     "one picture per line and bank.svg with every line"},
    {"log-dir", 0, true,
     [](const OptionValue& v, Options& o) { return set_path(v, o.log_dir, "a folder"); },
     "--log-dir=DIR",
     "in a bank: each line's transcript (what the program\n"
     "wrote) in DIR/NAME.log, NAME the line made a file name"},
    {"keep-going", 0, false, set_flag<Options, &Options::keep_going>, "--keep-going",
     "in a bank: set up the lines that open even when others\n"
     "cannot be opened (otherwise none is touched, exit 1)"},
    // A bank's own, for the runs it starts; not for users, so --help leaves them out.
    {"bank-progress-fd", 0, true,
     [](const OptionValue& v, Options& o) { return set_fd(v, o.bank_progress_fd); }, "", ""},
    {"bank-go-fd", 0, true,
     [](const OptionValue& v, Options& o) { return set_fd(v, o.bank_go_fd); }, "", ""},
    {"bank-gate", 0, false, set_flag<Options, &Options::bank_gate>, "", ""},
    {"quiet", 'q', false, set_flag<Options, &Options::quiet>, "-q, --quiet",
     "for scripts: no screen, no output and no notices; only\n"
     "the one line for an ending other than success on\n"
     "standard error, and the --result file"},
    {"help", 'h', false, set_flag<Options, &Options::help>, "-h, --help",
     "print this text and exit"},
    {"list", 'L', false, set_flag<Options, &Options::list>, "-L, --list",
     "list this machine's serial devices and who uses each,\n"
     "opening none of them, and exit"},
    {"version", 'V', false, set_flag<Options, &Options::version>, "-V, --version",
     "print the version and exit"},
};
// getopt_long knows a row without a letter by 256 plus its index here, so its tables and the
// lookup in row_of_id have to be made from this one span. Reordering rows then changes the ids on
// both sides alike.
constexpr std::span<const OptionRow<Options>> option_table{option_rows};
// "+": the first word that is not an option ends them; ":": a missing value is told apart.
constexpr std::string_view getopt_flags = "+:";

}  // namespace

base::Result<std::vector<ScriptedKey>> parse_keys(const std::string& list) {
    std::vector<ScriptedKey> keys;
    if (list.empty()) {
        return keys;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // For the last token comma is npos, which substr reads as up to the end. After a trailing
        // comma, as in "q,", start equals the list's length, where substr still gives an empty
        // view, and the token is refused like the gap in "q,,x".
        const std::string_view token = std::string_view(list).substr(
            start, comma == std::string::npos ? comma : comma - start);
        if (token.empty()) {
            return base::fail("empty key in --keys \"" + list +
                              "\" (keys are separated by single commas)");
        }
        base::Result<ScriptedKey> key = parse_key_token(token);
        if (!key.ok()) {
            return key.failure();
        }
        keys.push_back(key.take());
        if (comma == std::string::npos) {
            return keys;
        }
        start = comma + 1;
    }
}

// The length is settled first, at 8 or 11 characters, so the fixed positions read below exist.
// Each field needs both its digits: 9:05:00 is refused.
std::optional<std::int32_t> parse_start_time(const std::string& text) {
    // HH:MM:SS, optionally .hh
    if (text.size() != 8 && text.size() != 11) {
        return std::nullopt;
    }
    if (text[2] != ':' || text[5] != ':') {
        return std::nullopt;
    }
    std::int32_t h = 0, m = 0, s = 0, cs = 0;
    const std::string_view t(text);
    // The limits are exclusive, so 23:59:59 passes while 24:00:00 and a second of 60 do not. cs
    // stays 0 for the short form.
    if (!parse_two_digits(t.substr(0, 2), day_clock::hours_per_day, h) ||
        !parse_two_digits(t.substr(3, 2), day_clock::minutes_per_hour, m) ||
        !parse_two_digits(t.substr(6, 2), day_clock::seconds_per_minute, s)) {
        return std::nullopt;
    }
    if (text.size() == 11 &&
        (text[8] != '.' ||
         !parse_two_digits(t.substr(9, 2), day_clock::hundredths_per_second, cs))) {
        return std::nullopt;
    }
    return day_clock::hundredths_of(h, m, s, cs);
}

base::Result<LineSetting> parse_line_format(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string_view speed_text = std::string_view(text).substr(0, colon);
    std::uint32_t speed = 0;
    // The speed must not be 0, as it is divided by below, and the upper limit keeps the rounded
    // divisor at 1 or more, so the division by d is defined as well.
    if (!parse_small_number(speed_text, speed) || speed == 0 || speed > uart::divisor_base) {
        return base::fail("SPEED[:FORMAT], a speed in bits per second up to 115200");
    }
    // Adding half the speed rounds to the nearest divisor instead of down. 19200 gives 124800 /
    // 19200, so 6, which is exact; 7000 gives 118700 / 7000, so 16, which really runs at 7200.
    const std::uint32_t d = (uart::divisor_base + speed / 2) / speed;
    const std::uint32_t actual = uart::divisor_base / d;
    const std::uint32_t off = actual > speed ? actual - speed : speed - actual;
    // The divisor latch has 16 bits; of the speeds that get here only 1 bps, with divisor 115200,
    // is too slow for it. The other test allows one per cent: for 7000 the difference of 200 gives
    // 200,000 against 70,000, so it is refused. Neither product overflows, since speed and actual
    // are at most 115200.
    if (d > UINT16_MAX || off * 1000 > speed * speed_tolerance_per_mille) {
        return base::fail("the UART's divisor cannot give " + std::to_string(speed) +
                          " bps; use a speed such as 2400, 9600, 19200 or 115200");
    }
    // wlen8 alone is 8N1, the format when no colon is given. After a colon all three characters
    // are needed: "9600:" leaves an empty format, which is refused.
    std::uint8_t format = uart::lcr_bits::wlen8;
    if (colon != std::string::npos && !parse_format_letters(text.substr(colon + 1), format)) {
        return base::fail(
            "FORMAT is data bits 5-8, parity N, E, O, M or S, stop bits 1 or 2, e.g. "
            "8N1");
    }
    return LineSetting{static_cast<std::uint16_t>(d), format};
}

namespace {

// The names of the options a user may give (the bank's own for its runs left out), without
// their "--".
std::vector<std::string_view> user_option_names() {
    std::vector<std::string_view> names;
    for (const OptionRow<Options>& row : option_table) {
        if (!row.shown.empty()) {
            names.emplace_back(row.name);
        }
    }
    return names;
}

// What getopt_long reported as wrong with a "--NAME" or "--NAME=VALUE" word.
std::string long_option_error(int code, std::string_view word) {
    // getopt_long reports only a code, so the cause is worked out again from the word. ':' is a
    // missing value; for '?' the names that begin with what was typed tell an unwanted value, an
    // ambiguous abbreviation and an unknown option apart.
    const std::string typed(word.substr(0, word.find('=')));
    if (code == ':') {
        return typed + " needs a value (" + typed + "=... or " + typed + " ...)";
    }
    // The caller sends only words that begin with --, so two characters can be dropped. "--=x"
    // leaves an empty name, which would match every candidate and is therefore kept out of the
    // search.
    const std::string_view name = std::string_view(typed).substr(2);
    std::vector<std::string_view> meant;
    for (std::string_view candidate : user_option_names()) {
        if (!name.empty() && candidate.starts_with(name)) {
            meant.push_back(candidate);
        }
    }
    // "--quiet=1" gives "--quiet takes no value (--quiet=1)", and "--qui=1" is answered with the
    // full name too. "--com=sim" begins two names instead, and is refused below as ambiguous
    // (--com1, --com2).
    if (meant.size() == 1 && word.find('=') != std::string_view::npos) {
        return "--" + std::string(meant.front()) + " takes no value (" + std::string(word) + ")";
    }
    if (meant.size() > 1) {
        std::string list;
        for (std::string_view candidate : meant) {
            list += (list.empty() ? "--" : ", --") + std::string(candidate);
        }
        return "option " + typed + " is ambiguous (" + list + ")";
    }
    return "invalid option " + typed + base::did_you_mean(name, user_option_names(), "--");
}

// What getopt_long reported as wrong with the letter of a "-L" word. The launcher once left
// such words to the DOS program; one meant for it goes after "--".
std::string short_option_error(int code, char letter) {
    // The lookup by letter cannot hit a row without one, as the ids of those start at 256, beyond
    // a char.
    const std::string typed = std::string("-") + letter;
    const OptionRow<Options>* row = row_of_id(option_table, letter);
    if (code == ':' && row != nullptr) {
        return typed + " needs a value (" + typed + " VALUE, or --" + row->name + "=VALUE)";
    }
    return "invalid option -- '" + std::string(1, letter) +
           "' (a word for the DOS program that begins with - goes after --: trellmod -- " + typed +
           ")";
}

// Two or more words that each name a line are a bank. DOS takes only one word, so no word
// that DOS could take changes its meaning.
bool take_bank(Options& options, bool after_double_dash) {
    // One word that names no line is enough to make this no bank, and the options are then left
    // unchanged.
    if (after_double_dash || options.args.size() < 2 ||
        !std::all_of(options.args.begin(), options.args.end(), [](const std::string& word) {
            return lines::names_line(word, lines::LineWord::in_bank);
        })) {
        return false;
    }
    options.bank_lines = options.args;
    options.args.clear();
    return true;
}

// "trellmod LINE" is "trellmod --com1=LINE 1". After "--" every word is the DOS program's.
base::Status take_device_first(Options& options, bool after_double_dash) {
    // The bank has to be tried first: several line words would otherwise reach the refusal below,
    // which lets a line as the first word stand only alone.
    if (take_bank(options, after_double_dash)) {
        return {};
    }
    if (after_double_dash || options.args.empty()) {
        return {};
    }
    // names_line is told where the word stands, because sim stands for a line when it is the only
    // word but not when DOS words follow it, as the help text says.
    const lines::LineWord place =
        options.args.size() == 1 ? lines::LineWord::alone : lines::LineWord::first;
    if (!lines::names_line(options.args[0], place)) {
        return {};
    }
    const std::string line = options.args[0];
    // "trellmod --com1=sim /dev/ttyUSB0" would name COM1 twice, and "trellmod /dev/ttyUSB0 2"
    // would lose the 2 when args is replaced, so both are refused. A --com2 given beside the line
    // is allowed.
    if (options.com[0] || options.args.size() > 1) {
        return base::fail("a line as the first word (" + line + ") stands alone for --com1=" +
                          line + " 1; give other ports with --com1 or --com2");
    }
    options.com[0] = line;
    options.args = {"1"};
    return {};
}

}  // namespace

// The first word of argv is the program's own name and is not parsed. --help and --version only
// set a flag and do not end the parse, so a bad option after them is still an error.
base::Result<Options> parse_options(const std::vector<std::string>& argv) {
    Options options;
    // getopt_long wants writable strings and a null pointer at the end, so the words are copied.
    // optarg points into this copy, which has to outlast the loop and stay unchanged once the
    // pointers are taken.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    std::transform(words.begin(), words.end(), std::back_inserter(pointers),
                   [](std::string& w) { return w.data(); });
    pointers.push_back(nullptr);
    const int count = static_cast<int>(words.size());
    optind = 0;  // glibc: start afresh, so the parser can run more than once in a process
    opterr = 0;  // the messages are ours
    const std::vector<option> long_options = getopt_table(option_table);
    const std::string letters = getopt_letters(option_table, getopt_flags);
    bool after_double_dash = false;
    for (;;) {
        // optind before the call is the word getopt_long is about to read. On the first turn it is
        // 0, which the call itself turns into 1, hence the max. In a group such as -qy it stays on
        // the word until the last letter is read.
        const int word_index = std::max(optind, 1);
        const int id =
            getopt_long(count, pointers.data(), letters.c_str(), long_options.data(), nullptr);
        if (id == -1) {
            // A closing -- is consumed, so optind moves one past it; a first plain word or the end
            // of the words leaves it where it was. In "trellmod -q -- 1" the call starts at 2 and
            // ends at 3, which makes this true.
            after_double_dash = optind == word_index + 1;
            break;
        }
        if (id == '?' || id == ':') {
            // The + in getopt_flags keeps getopt_long from reordering the words, so word_index
            // still finds the one at fault. For letters optopt is needed as well: in -qz it is the
            // z that is wrong.
            const std::string_view word = pointers[static_cast<std::size_t>(word_index)];
            return base::fail(word.starts_with("--")
                                  ? long_option_error(id, word)
                                  : short_option_error(id, static_cast<char>(optopt)));
        }
        const std::string value = optarg != nullptr ? std::string(optarg) : std::string();
        const OptionRow<Options>* row = row_of_id(option_table, id);
        // row is not null here: the ids in long_options and letters come from the same table, and
        // the two error codes have been dealt with.
        const std::string name = std::string("--") + row->name;
        // optind is now past the last word used, so optind - 1 is the value's own word for
        // "--result FILE" and the option's word for "--result=FILE". Only in the first case does
        // optarg equal that pointer, which is what check_value_word tests.
        const base::Status value_word =
            check_value_word(optarg, pointers[static_cast<std::size_t>(optind - 1)], name);
        if (!value_word.ok()) {
            return value_word.failure();
        }
        // OptionValue refers to value instead of copying it, and value is gone at the end of this
        // turn, so a setter has to copy what it keeps.
        const base::Status applied = row->apply(OptionValue{value, name}, options);
        if (!applied.ok()) {
            return applied.failure();
        }
        // given holds the accepted options in one spelling: "-r out.json" becomes
        // "--result=out.json". Testing optarg and not value keeps the = of an empty value, as in
        // "--keys=".
        std::string given = name;
        if (optarg != nullptr) {
            given += "=" + value;
        }
        options.given.push_back(given);
    }
    // With an empty argv there is no word 1, and the limit to count keeps the range from starting
    // past the end of words.
    const int first_arg = std::min(std::max(optind, 1), count);
    options.args.assign(words.begin() + first_arg, words.end());
    const base::Status taken = take_device_first(options, after_double_dash);
    if (!taken.ok()) {
        return taken.failure();
    }
    return options;
}

std::string version_text() {
    return std::string("trellmod ") + version + " (TRELLMOD V1.0 on a software PC)\n";
}

namespace {

// The help text; @OPTIONS@ stands for the option table's list, @DEFAULT_LINES@ (in it) for
// the ports' default devices, @EXIT_CODES@ and @BANK_EXIT@ for the outcome table's exit codes
// and its order.
constexpr const char* help_template = R"(Usage: trellmod [HOST OPTIONS] [--] [ARG...]
       trellmod [HOST OPTIONS] LINE
       trellmod [HOST OPTIONS] LINE LINE...

Runs TRELLMOD on a software PC. Host options come first (--NAME=VALUE or --NAME
VALUE, or a letter: -y, -r FILE); the first other word, or --, ends them, and
the remaining words become the DOS program's command line, e.g. "trellmod
--com1=sim 1". An unknown option before -- is refused: a DOS word that begins
with - goes after --. A line outside the program as the first word (a serial
device: a path under /dev/, or of a character device or a link to one; or a
tcp: or rfc2217: line) stands for "--com1=LINE 1": "trellmod /dev/ttyUSB0"; so
does sim or sim:PROFILE as the only word. Two or more lines are a bank: every
line is set up at once, each on COM1 of a software PC of its own, after one
banner and one answer; a status row for each line, then a summary.

Host options:
@OPTIONS@
Without a terminal, keys come only from --keys, and what the program showed
only on its screen is written to standard error at the end.

Exit codes: the outcome's (below), and the launcher's own 1 when a line cannot
be opened, 2 for a bad option, 3 when the program waits for a key that cannot
come, 4 when the --result file cannot be written, 128+N after signal N (130
SIGINT, 143 SIGTERM, 129 SIGHUP); the program's own 255 after Ctrl-Break and a
run-time error's code. Every ending but success is said in one line on standard
error. With --exit-status=dos, the program's own code (0 for every orderly
ending) stands for the outcomes, for faithful replays. The outcome codes:
@EXIT_CODES@@BANK_EXIT@)";

// The help's lines are at most this wide, so that they fit a terminal of 80 columns.
constexpr std::size_t help_width = 79;

// Words filled into lines of at most help_width columns.
std::string filled(const std::string& words) {
    // Breaks greedily: with 70 columns taken, a blank and a word of 8 make 79 and stay, while a
    // word of 9 goes to the next line. text.size() > line_start is true once the line has a word,
    // so no line begins with a blank, and a word wider than 79 stands whole on a line of its own.
    std::string text;
    std::size_t line_start = 0;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        end = end == std::string::npos ? words.size() : end;
        const std::string word = words.substr(start, end - start);
        if (text.size() > line_start && text.size() - line_start + 1 + word.size() > help_width) {
            text += "\n";
            line_start = text.size();
        } else if (text.size() > line_start) {
            text += " ";
        }
        text += word;
        start = end + 1;
    }
    return text + "\n";
}

void replace_marker(std::string& text, std::string_view marker, const std::string& by) {
    // Replaces the first occurrence only. The marker has to be there: find would give npos
    // otherwise, for which replace throws std::out_of_range.
    text.replace(text.find(marker), marker.size(), by);
}

}  // namespace

std::string help_text() {
    std::string text = help_template;
    // The option list goes in first, because @DEFAULT_LINES@ stands in the help of --com2 and not
    // in the template; the other way round replace_marker would not find it and would throw.
    replace_marker(text, "@OPTIONS@", options_help(option_table));
    replace_marker(text, "@DEFAULT_LINES@",
                   "COM1 " + lines::default_line(0) + ", COM2 " + lines::default_line(1));
    replace_marker(text, "@EXIT_CODES@", outcome_exit_codes_text());
    // The last two markers stand side by side in the template, so the line break before this
    // paragraph has to come from outcome_exit_codes_text. The newline that filled adds ends the
    // help.
    replace_marker(text, "@BANK_EXIT@",
                   filled("A bank exits with 0 when every line succeeded, else with the code of "
                          "its worst line, worst first: " +
                          outcome_order_text() + "."));
    return text;
}

}  // namespace host
