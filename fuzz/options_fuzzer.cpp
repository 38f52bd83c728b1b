// The launcher's command line, whole and piece by piece. Input: words separated by NUL bytes.
// A word whose first byte has its top bit set begins with one of the options and values below
// (chosen by that byte), the rest of the word following it, so that fuzzing gets past the
// option names at once; any other word is taken as it is. The words are:
//   - parsed as one argv after the program's name, twice with another parse between, and
//     the two results compared;
//   - each given as the value of every value option alone, and to each value parser;
//   - each taken as a line: made by the line factory (which opens nothing until the run), or,
//     after sim:script=, parsed as a script's text.
// A parse either succeeds with every value within its range or refuses with a plain sentence.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "fuzz_input.h"
#include "host/options.h"
#include "lines/line_factory.h"
#include "lines/script_line.h"
#include "platform/control_chars.h"
#include "platform/day_clock.h"
#include "platform/uart_regs.h"
#include "platform/word_bytes.h"

namespace {

constexpr std::uint8_t known_word_flag = 0x80;
// Past this many words an argv has shown what it can.
constexpr std::size_t max_words = 64;
// The heap's bound as --help gives it; a scripted key's time is under a million seconds and a
// fraction.
constexpr std::uint32_t max_heap_bytes = 640 * 1024;
constexpr base::Nanos max_key_time = (1'000'000 + 1) * base::nanos_per_second;
constexpr std::uint8_t lcr_format_bits = uart::lcr_bits::wlen8 | uart::lcr_bits::stop |
                                         uart::lcr_bits::parity | uart::lcr_bits::epar |
                                         uart::lcr_bits::spar;
constexpr char script_name[] = "fuzz.script";
constexpr std::string_view script_scheme = "sim:script=";

constexpr std::array<std::string_view, 40> known_words{
    "--keys=",
    "--keys",
    "--keys=enter,q@",
    "--keys=0x",
    "--keys=break@",
    "--clock=",
    "--clock=virtual",
    "--start-time=",
    "--start-time=23:59:",
    "--heap=",
    "--heap=65536",
    "--heap",
    "--multitasker=",
    "--multitasker=desqview",
    "--com1=",
    "--com1=sim",
    "--com2=tcp:",
    "--com1=rfc2217:[",
    "--com2=/dev/tty",
    "--com1=sim:script=",
    "--line-format=",
    "--line-format=9600:",
    "--line-format",
    "--trace=",
    "--result=",
    "--screen-dump=",
    "--exit-status=",
    "--exit-status=outcome",
    "--yes",
    "--help",
    "-h",
    "-V",
    "--",
    "--k",
    "--com",
    "--h=",
    "tcp:",
    "/dev/",
    "rfc2217:",
    "sim:",
};

// The options that take a value and have no parser of their own to compare with (those that
// have are checked against it), to give each word to alone.
constexpr std::array<std::string_view, 9> value_options{
    "--clock=", "--screen-dump=", "--heap=",   "--multitasker=", "--com1=",
    "--com2=",  "--trace=",       "--result=", "--exit-status=",
};

std::vector<std::string> words_of(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= size && words.size() < max_words) {
        std::size_t end = start;
        while (end < size && data[end] != 0) {
            ++end;
        }
        std::string word;
        std::size_t rest = start;
        if (end > start && (data[start] & known_word_flag) != 0) {
            word = known_words[data[start] % known_words.size()];
            ++rest;
        }
        word.append(reinterpret_cast<const char*>(data + rest), end - rest);
        words.push_back(word);
        start = end + 1;
    }
    return words;
}

bool is_control(char c) {
    return static_cast<unsigned char>(c) < ascii::space || c == ascii::del;
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), is_control);
}

// A refusal says what is wrong in a sentence of its own: no program name in front (the caller
// adds it) and nothing before it. A refusal may quote what the user typed; where that holds no
// control character, neither does the refusal (no line end, no stray byte of its own).
class RefusalCheck {
  public:
    explicit RefusalCheck(const std::vector<std::string>& words)
        : m_plain_input(std::none_of(words.begin(), words.end(), has_control)) {}

    void operator()(const std::string& error) const {
        fuzz::check(!error.empty(), "a refusal says why");
        fuzz::check(error.rfind("trellmod: ", 0) != 0, "a refusal carries no program name");
        fuzz::check(error.front() != ' ', "a refusal starts with its first word");
        fuzz::check(!m_plain_input || !has_control(error),
                    "a refusal of plain words is plain text");
    }

  private:
    bool m_plain_input;
};

bool is_hex_key(std::string_view name) {
    return name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
}

// One key of a parsed list against the token it came from.
void check_key(std::string_view token, const host::ScriptedKey& key) {
    const std::size_t at = token.rfind('@');
    const bool timed = at != std::string_view::npos && at > 0;
    const std::string_view name = timed ? token.substr(0, at) : token;
    fuzz::check(key.at.has_value() == timed, "a key has a time exactly when it names one");
    fuzz::check(!key.at || (*key.at >= 0 && *key.at < max_key_time), "a key's time is in range");
    if (key.kind == host::ScriptedKey::Kind::ctrl_break) {
        fuzz::check(key.word == 0, "Ctrl-Break carries no keyboard word");
        return;
    }
    if (is_hex_key(name)) {
        const std::string digits(name.substr(2));
        fuzz::check(key.word == std::strtoul(digits.c_str(), nullptr, 16),
                    "a 0xSSAA key is that word");
        return;
    }
    // A character or a named key is a key of the keyboard: its word has a scan code.
    fuzz::check(high_byte(key.word) != 0, "a named or typed key has a scan code");
    if (name.size() == 1) {
        fuzz::check(low_byte(key.word) == static_cast<unsigned char>(name[0]),
                    "a typed key gives its own character");
    }
}

void check_keys(const std::string& list, const RefusalCheck& check_refusal) {
    const base::Result<std::vector<host::ScriptedKey>> parsed = host::parse_keys(list);
    if (!parsed.ok()) {
        check_refusal(parsed.error());
        return;
    }
    const std::vector<host::ScriptedKey>& keys = parsed.value();
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0; !list.empty();) {
        const std::size_t comma = list.find(',', start);
        tokens.push_back(std::string_view(list).substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    fuzz::check(keys.size() == tokens.size(), "one key for each comma-separated token");
    for (std::size_t i = 0; i < keys.size() && i < tokens.size(); ++i) {
        check_key(tokens[i], keys[i]);
    }
}

void check_line(const std::string& text, const RefusalCheck& check_refusal) {
    if (text.rfind(script_scheme, 0) == 0) {
        // The factory would read the named file; what it would read is a script's text.
        base::Result<std::unique_ptr<lines::ScriptLine>> parsed =
            lines::ScriptLine::parse(text.substr(script_scheme.size()), script_name);
        fuzz::check(
            parsed.ok() || parsed.error().rfind(std::string(script_name) + " line ", 0) == 0,
            "a refused script names itself and the line");
        return;
    }
    if (lines::names_line(text, lines::LineWord::first)) {
        fuzz::check(lines::line_is_real_time(text), "a line given as the first word is real-time");
    }
    lines::MadeLine made = lines::make_line(text);
    if (!made.ok()) {
        check_refusal(made.error());
        return;
    }
    fuzz::check((made.value() == nullptr) == (text == "none"), "only none gives no line");
}

// A successful parse's values, each within what its option takes.
void check_options(const host::Options& options) {
    fuzz::check(!options.heap_bytes || *options.heap_bytes <= max_heap_bytes,
                "the heap fits in conventional memory");
    fuzz::check(
        !options.start_hundredths || (*options.start_hundredths >= 0 &&
                                      *options.start_hundredths < day_clock::hundredths_per_day),
        "the start time is within the day");
    fuzz::check(options.com_divisor != 0, "the line speed has a divisor");
    fuzz::check((options.com_lcr & ~lcr_format_bits) == 0, "the line format sets format bits");
    for (const host::ScriptedKey& key : options.keys) {
        fuzz::check(!key.at || (*key.at >= 0 && *key.at < max_key_time),
                    "a key's time is in range");
    }
    for (const auto& line : options.com) {
        fuzz::check(!line || !line->empty(), "a named line is not empty");
    }
}

struct Parsed {
    bool ok = false;
    host::Options options;
    std::string error;
};

Parsed parse(const std::vector<std::string>& argv, const RefusalCheck& check_refusal) {
    Parsed parsed;
    base::Result<host::Options> result = host::parse_options(argv);
    parsed.ok = result.ok();
    parsed.error = result.error();
    if (parsed.ok) {
        parsed.options = result.take();
        check_options(parsed.options);
    } else {
        check_refusal(parsed.error);
    }
    return parsed;
}

std::vector<std::string> argv_of(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"trellmod"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// The value parsers alone, and each option that uses one giving what the parser gives.
void check_value_parsers(const std::string& word, const RefusalCheck& check_refusal) {
    check_keys(word, check_refusal);
    const base::Result<std::vector<host::ScriptedKey>> keys = host::parse_keys(word);
    const bool keys_ok = keys.ok();
    const Parsed keys_option = parse(argv_of({"--keys=" + word}), check_refusal);
    fuzz::check(keys_option.ok == keys_ok && (!keys_ok || keys_option.options.keys == keys.value()),
                "--keys gives what its parser gives");

    const std::optional<std::int32_t> hundredths = host::parse_start_time(word);
    const bool time_ok = hundredths.has_value();
    fuzz::check(!time_ok || (*hundredths >= 0 && *hundredths < day_clock::hundredths_per_day),
                "a start time is within the day");
    const Parsed time_option = parse(argv_of({"--start-time=" + word}), check_refusal);
    fuzz::check(time_option.ok == time_ok &&
                    (!time_ok || time_option.options.start_hundredths == hundredths),
                "--start-time gives what its parser gives");

    const base::Result<host::LineSetting> setting = host::parse_line_format(word);
    const bool format_ok = setting.ok();
    const std::uint16_t divisor = format_ok ? setting.value().divisor : 0;
    const std::uint8_t lcr = format_ok ? setting.value().lcr : 0;
    if (format_ok) {
        fuzz::check(divisor != 0, "a line speed has a divisor");
        fuzz::check((lcr & ~lcr_format_bits) == 0, "a line format sets only format bits");
    } else {
        // What --line-format's refusal puts in its brackets.
        fuzz::check(!setting.error().empty(), "a bad line format says what is expected");
    }
    const Parsed format_option = parse(argv_of({"--line-format=" + word}), check_refusal);
    fuzz::check(format_option.ok == format_ok &&
                    (!format_ok || (format_option.options.com_divisor == divisor &&
                                    format_option.options.com_lcr == lcr)),
                "--line-format gives what its parser gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = words_of(data, size);
    const std::vector<std::string> argv = argv_of(words);

    const RefusalCheck check_refusal(words);

    const Parsed first = parse(argv, check_refusal);
    // A parse that stops part of the way in leaves the most behind in getopt's own state.
    parse(std::vector<std::string>(argv.begin(), argv.begin() + 1 + words.size() / 2),
          check_refusal);
    const Parsed again = parse(argv, check_refusal);
    fuzz::check(first.ok == again.ok, "the same argv parses the same way");
    fuzz::check(first.error == again.error, "the same argv is refused for the same reason");
    fuzz::check(!first.ok || first.options == again.options, "the same argv gives the same values");

    for (const std::string& word : words) {
        check_value_parsers(word, check_refusal);
        check_line(word, check_refusal);
        for (std::string_view option : value_options) {
            parse(argv_of({std::string(option) + word}), check_refusal);
        }
    }
    return 0;
}
