/*
 * Checks how the words of a trellmod command line become settings, by calling the parsers directly
 * instead of starting the program. Most tests walk a table: an input goes through
 * host::parse_options, one of the smaller value parsers or the line factory, and the result is
 * compared with the expected value or with a piece of the refusal text. Successful results are
 * asserted with ASSERT before their value is read. The later tests cover which words name a serial
 * line, what a near miss or a missing device is told, and the layout of the help text. The cases
 * share no state, and those that need files make them in a temporary directory of their own.
 */
#include "host/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/option_table.h"
#include "host/outcome.h"
#include "lines/line_factory.h"
#include "support/run_program.h"

namespace {

using host::Options;
using host::ScriptedKey;

// Expected key that delivers a BIOS keyboard word: scan code in the high byte, character in the
// low byte. An absent time means the list gave no "@seconds" for it, which is not the same as time
// 0.
ScriptedKey word(std::uint16_t w, std::optional<base::Nanos> at = std::nullopt) {
    return {ScriptedKey::Kind::word, w, at};
}
// Expected Ctrl-Break. It is a kind of its own, with 0 in the word's place, because it does not
// arrive as a keyboard word.
ScriptedKey ctrl_break(std::optional<base::Nanos> at = std::nullopt) {
    return {ScriptedKey::Kind::ctrl_break, 0, at};
}

// Puts the program's name in front, as in a real argv. The list is taken by value, so the
// insertion leaves the case's own words unchanged for later messages. The tests compare
// Options::args without this name, so the parser has to drop it.
std::vector<std::string> argv_of(std::vector<std::string> words) {
    words.insert(words.begin(), "trellmod");
    return words;
}

// A --keys list and the keys it must give, in the same order.
struct KeyCase {
    std::string list;
    std::vector<ScriptedKey> keys;
};

TEST(KeysOption, GivesTheBiosWordsAndTimes) {
    const std::vector<KeyCase> cases = {
        {"enter", {word(0x1C0D)}},
        {"esc", {word(0x011B)}},
        {"space", {word(0x3920)}},
        {"tab", {word(0x0F09)}},
        {"backspace", {word(0x0E08)}},
        {"q", {word(0x1071)}},
        {"Q", {word(0x1051)}},
        {"x", {word(0x2D78)}},
        {"1", {word(0x0231)}},
        {"0", {word(0x0B30)}},
        {"@", {word(0x0340)}},
        {"?", {word(0x353F)}},
        {"f1", {word(0x3B00)}},
        {"F10", {word(0x4400)}},
        {"up,down,left,right", {word(0x4800), word(0x5000), word(0x4B00), word(0x4D00)}},
        {"home,end,pgup,pgdn,ins,del",
         {word(0x4700), word(0x4F00), word(0x4900), word(0x5100), word(0x5200), word(0x5300)}},
        {"Enter,ESC", {word(0x1C0D), word(0x011B)}},
        {"0x1B00,0x011b", {word(0x1B00), word(0x011B)}},
        {"ctrl-c,break", {ctrl_break(), ctrl_break()}},
        {"q@2", {word(0x1071, 2 * base::nanos_per_second)}},
        {"enter@0.5,esc@.25",
         {word(0x1C0D, base::nanos_per_second / 2), word(0x011B, base::nanos_per_second / 4)}},
        {"x@1.000000001", {word(0x2D78, base::nanos_per_second + 1)}},
        {"@@3", {word(0x0340, 3 * base::nanos_per_second)}},
        {"break@1", {ctrl_break(base::nanos_per_second)}},
        {"", {}},
    };
    for (const KeyCase& c : cases) {
        const auto keys = host::parse_keys(c.list);
        ASSERT_TRUE(keys.ok()) << c.list << ": " << keys.error();
        // Compares the whole vector, so a missing, extra or reordered key fails as well as a wrong
        // word or time.
        EXPECT_EQ(keys.value(), c.keys) << c.list;
    }
}

TEST(KeysOption, RefusesWhatIsNoKey) {
    // An empty item is refused between commas and at either end, although a wholly empty list is
    // accepted. Function keys run from f1 to f10, and a raw word needs exactly four hex digits. A
    // time may start with its point (".25" is good above) but not end with it, and takes no sign,
    // no exponent and no second "@".
    const std::vector<std::string> bad = {
        "enter,,q", ",",    "enter,", "foo",   "f0",    "f11",   "0x1C0",  "0x1C0D0", "0xGG00",
        "q@",       "q@-1", "q@1.",   "q@abc", "q@1e3", "q@2@3", "ctrl-x", "é",
    };
    for (const std::string& list : bad) {
        const auto keys = host::parse_keys(list);
        EXPECT_FALSE(keys.ok()) << list;
        // A refusal has to carry a text, since that is what the user is shown.
        EXPECT_FALSE(keys.error().empty()) << list;
    }
}

// The unit is a hundredth of a second: 12:34:56.78 is 45,296 seconds and 78 hundredths, so
// 4,529,678. The largest value is 8,639,999, one below a full day of 8,640,000.
TEST(StartTimeOption, ReadsHundredthsSinceMidnight) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"00:00:00", 0},
        {"00:00:00.00", 0},
        {"12:34:56.78", 4'529'678},
        {"23:59:59.99", 8'639'999},
        {"23:59:58", 8'639'800},
    };
    for (const auto& [text, hundredths] : cases) {
        EXPECT_EQ(host::parse_start_time(text), hundredths) << text;
    }
    // Hours end at 23, minutes and seconds at 59. Each field needs two digits, the seconds cannot
    // be left out, and a fraction is a point followed by exactly two digits.
    for (const std::string bad : {"24:00:00", "12:60:00", "12:00:60", "1:02:03", "12:34:56.7",
                                  "12:34:56,78", "12-34-56", "", "12:34"}) {
        EXPECT_FALSE(host::parse_start_time(bad)) << bad;
    }
}

// The divisor is 115200 over the speed, with the remainder dropped: 2400 gives 48, and 110 gives
// 1047 from 1047.27. In the line control byte the low two bits are the data bits less five, 0x04
// is a second stop bit, 0x08 turns parity on, 0x10 makes it even and 0x20 makes it fixed. So 7E1
// is 0x02 + 0x08 + 0x10 = 0x1A, and 8S1 is 0x03 + 0x08 + 0x10 + 0x20 = 0x3B. A speed alone means
// 8N1, 0x03.
TEST(LineFormatOption, SetsDivisorAndLineControl) {
    struct Case {
        std::string text;
        std::uint16_t divisor;
        std::uint8_t lcr;
    };
    const std::vector<Case> cases = {
        {"19200", 6, 0x03},      {"9600", 12, 0x03},     {"110", 1047, 0x03},
        {"115200:8N2", 1, 0x07}, {"2400:7E1", 48, 0x1A}, {"300:5O1", 384, 0x08},
        {"1200:8M1", 96, 0x2B},  {"1200:8s1", 96, 0x3B}, {"50:6N1", 2304, 0x01},
    };
    for (const Case& c : cases) {
        const auto setting = host::parse_line_format(c.text);
        ASSERT_TRUE(setting.ok()) << c.text << setting.error();
        EXPECT_EQ(setting.value().divisor, c.divisor) << c.text;
        EXPECT_EQ(setting.value().lcr, c.lcr) << c.text;
    }
    // Speeds above 115200 are refused, and so is 1, whose divisor of 115200 would not fit 16 bits.
    // Once a colon is given, data bits, parity and stop bits must all follow it.
    for (const std::string bad : {"0", "1", "56000", "230400", "fast", "9600:9N1", "9600:8X1",
                                  "9600:8N3", "9600:8N", "9600:"}) {
        const auto setting = host::parse_line_format(bad);
        EXPECT_FALSE(setting.ok()) << bad;
        EXPECT_FALSE(setting.error().empty()) << bad;
    }
}

// Host options are read up to the first word that is not one. From there on words go to DOS
// unchanged, so in "1 --keys=q" the --keys is a DOS argument and sets nothing. A "--" ends the
// options too, and is itself dropped.
TEST(CommandLine, TakesHostOptionsOffAndKeepsTheRestForDos) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> dos_args;
        // Looks at the fields its case is about; the DOS arguments are compared for each case in
        // the loop.
        std::function<void(const Options&)> check;
    };
    const std::vector<Case> cases = {
        {{}, {}, [](const Options& o) { EXPECT_EQ(o.clock, base::ClockMode::real_time); }},
        {{"--clock=virtual", "1"},
         {"1"},
         [](const Options& o) { EXPECT_EQ(o.clock, base::ClockMode::virtual_time); }},
        {{"1", "--keys=q"},
         {"1", "--keys=q"},
         [](const Options& o) { EXPECT_TRUE(o.keys.empty()); }},
        {{"--", "--help", "2"}, {"--help", "2"}, [](const Options& o) { EXPECT_FALSE(o.help); }},
        {{"--", "-x", "--help"}, {"-x", "--help"}, [](const Options& o) { EXPECT_FALSE(o.help); }},
        {{"--keys=q", "--keys=enter@1", "a", "b"},
         {"a", "b"},
         [](const Options& o) {
             // A repeated --keys adds to the list instead of replacing it, so the q of the first
             // option comes before the timed Enter of the second.
             EXPECT_EQ(o.keys, (std::vector<ScriptedKey>{word(0x1071),
                                                         word(0x1C0D, base::nanos_per_second)}));
         }},
        {{"--start-time=23:59:58", "--heap=700"},
         {},
         [](const Options& o) {
             // 23:59:58 is 86,398 seconds, or 8,639,800 hundredths.
             EXPECT_EQ(o.start_hundredths, 8'639'800);
             EXPECT_EQ(o.heap_bytes, 700u);
         }},
        {{"--heap=0"}, {}, [](const Options& o) { EXPECT_EQ(o.heap_bytes, 0u); }},
        {{"--multitasker=desqview"},
         {},
         [](const Options& o) { EXPECT_EQ(o.multitasker, pc::MultitaskerKind::desqview); }},
        {{"--multitasker=doubledos"},
         {},
         [](const Options& o) { EXPECT_EQ(o.multitasker, pc::MultitaskerKind::doubledos); }},
        {{"--com1=sim:v250", "--com2=none"},
         {},
         [](const Options& o) {
             EXPECT_EQ(o.com[0], "sim:v250");
             EXPECT_EQ(o.com[1], "none");
         }},
        {{"--line-format=2400:7E1"},
         {},
         [](const Options& o) {
             EXPECT_EQ(o.com_divisor, 48);
             EXPECT_EQ(o.com_lcr, 0x1A);
         }},
        {{"--trace=t.log", "--screen-dump=s.txt", "--timeline", "run.svg"},
         {},
         [](const Options& o) {
             // The first two values follow an "=", the third is the next word. Both forms must
             // fill their field alike, and the value word must not be left among the DOS
             // arguments.
             EXPECT_EQ(o.trace, "t.log");
             EXPECT_EQ(o.screen_dump, "s.txt");
             EXPECT_EQ(o.timeline, "run.svg");
         }},
        {{"--help"}, {}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        {{"--version"}, {}, [](const Options& o) { EXPECT_TRUE(o.version); }},
    };
    for (const Case& c : cases) {
        const auto parsed = host::parse_options(argv_of(c.words));
        // Stops the test at the first refused case, because the value read next exists only after
        // a successful parse.
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const Options& options = parsed.value();
        EXPECT_EQ(options.args, c.dos_args);
        c.check(options);
    }
}

// Covers short options, values given as the next word, and a line named without its option. Where
// a lone word is taken as a line, it leaves the DOS arguments and "1" takes its place, so the
// program is run on COM1.
TEST(CommandLine, ReadsTheFormsUsersType) {
    // What --yes stands for: a single Enter without a time. The checks below capture it by
    // reference, so it has to be declared before the table and outlive it.
    const ScriptedKey enter = word(0x1C0D);
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> dos_args;
        std::function<void(const Options&)> check;
    };
    const std::vector<Case> cases = {
        {{"-h"}, {}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        {{"-V", "1"}, {"1"}, [](const Options& o) { EXPECT_TRUE(o.version); }},
        {{"-hV"},
         {},
         [](const Options& o) {
             // Short options that take no value can share one dash, and each of them takes effect.
             EXPECT_TRUE(o.help);
             EXPECT_TRUE(o.version);
         }},
        // The short forms, alone, together and with their values in the word or the next.
        {{"-y", "-r", "r.json", "-tt.log", "2"},
         {"2"},
         [&](const Options& o) {
             // In "-tt.log" the first t is the option and the rest of the word, "t.log", is its
             // value.
             EXPECT_EQ(o.keys, std::vector<ScriptedKey>{enter});
             EXPECT_EQ(o.result, "r.json");
             EXPECT_EQ(o.trace, "t.log");
             // The options are recorded in their long form with "=", in the order given, however
             // they were typed. The DOS word 2 is not among them.
             EXPECT_EQ(o.given,
                       (std::vector<std::string>{"--yes", "--result=r.json", "--trace=t.log"}));
         }},
        {{"-q", "--quiet", "1"}, {"1"}, [](const Options& o) { EXPECT_TRUE(o.quiet); }},
        {{"-yr", "r.json", "1"},
         {"1"},
         [&](const Options& o) {
             // In "-yr" the y takes no value, so reading goes on to r, which ends the word and
             // therefore takes the next one, r.json.
             EXPECT_EQ(o.keys, std::vector<ScriptedKey>{enter});
             EXPECT_EQ(o.result, "r.json");
         }},
        {{"--keys", "q", "--com1", "sim", "1"},
         {"1"},
         [](const Options& o) {
             EXPECT_EQ(o.keys, std::vector<ScriptedKey>{word(0x1071)});
             EXPECT_EQ(o.com[0], "sim");
         }},
        {{"--yes", "2"},
         {"2"},
         [&](const Options& o) { EXPECT_EQ(o.keys, std::vector<ScriptedKey>{enter}); }},
        {{"--result", "r.json", "--exit-status=outcome", "1"},
         {"1"},
         [](const Options& o) {
             EXPECT_EQ(o.result, "r.json");
             EXPECT_TRUE(o.exit_status_by_outcome);
         }},
        // With "=", a value may begin with "--".
        {{"--result=--odd.json", "1"},
         {"1"},
         [](const Options& o) { EXPECT_EQ(o.result, "--odd.json"); }},
        {{"--exit-status=dos"},
         {},
         [](const Options& o) { EXPECT_FALSE(o.exit_status_by_outcome); }},
        // The outcome's exit code is the default.
        {{"1"}, {"1"}, [](const Options& o) { EXPECT_TRUE(o.exit_status_by_outcome); }},
        // A line as the first word stands for --com1=LINE 1.
        {{"/dev/ttyUSB0"}, {"1"}, [](const Options& o) { EXPECT_EQ(o.com[0], "/dev/ttyUSB0"); }},
        {{"--yes", "tcp:localhost:2323"},
         {"1"},
         [](const Options& o) { EXPECT_EQ(o.com[0], "tcp:localhost:2323"); }},
        {{"--com2=sim", "rfc2217:h:7000"},
         {"1"},
         [](const Options& o) {
             // The line word fills COM1 and leaves alone what --com2 set before it.
             EXPECT_EQ(o.com[0], "rfc2217:h:7000");
             EXPECT_EQ(o.com[1], "sim");
         }},
        // A lone simulated line is a run on it; beside a DOS word it is a DOS word.
        {{"sim"}, {"1"}, [](const Options& o) { EXPECT_EQ(o.com[0], "sim"); }},
        {{"--clock=virtual", "sim:silent"},
         {"1"},
         [](const Options& o) { EXPECT_EQ(o.com[0], "sim:silent"); }},
        {{"sim", "2"}, {"sim", "2"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        {{"2", "sim"}, {"2", "sim"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        // Words DOS could take stay DOS words, and so does everything after "--".
        {{"--", "-1"}, {"-1"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        {{"-", "-h"}, {"-", "-h"}, [](const Options& o) { EXPECT_FALSE(o.help); }},
        {{"1", "-x"}, {"1", "-x"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        {{"/dev/"}, {"/dev/"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        {{"--", "/dev/ttyS0"}, {"/dev/ttyS0"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        {{"--", "sim"}, {"sim"}, [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
        {{"1", "/dev/ttyS0"},
         {"1", "/dev/ttyS0"},
         [](const Options& o) { EXPECT_FALSE(o.com[0]); }},
    };
    for (const Case& c : cases) {
        const auto parsed = host::parse_options(argv_of(c.words));
        // The messages show words[0], so a case in this table needs at least one word; the table
        // of the test above has an empty one and shows none.
        ASSERT_TRUE(parsed.ok()) << c.words[0] << ": " << parsed.error();
        const Options& options = parsed.value();
        EXPECT_EQ(options.args, c.dos_args) << c.words[0];
        c.check(options);
    }
}

// Each case pairs a command line with a part of the refusal it must get. At the least that part
// names the option or value at fault; the later cases pin the wording of the advice.
TEST(CommandLine, RefusesUnknownOptionsAndBadValuesNamingThem) {
    // A heap of 655361 is one byte more than 640 KiB. "--c" is refused as ambiguous because three
    // option names begin with it. For "braek@2" the name is matched without its time, so the
    // suggestion is the bare "break".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--="}, "--"},
        {{"--keys"}, "--keys"},
        {{"--help=1"}, "--help"},
        {{"--clock=fast"}, "--clock"},
        {{"--start-time=25:00:00"}, "--start-time"},
        {{"--heap=655361"}, "--heap"},
        {{"--heap=-1"}, "--heap"},
        {{"--heap=12k"}, "--heap"},
        {{"--multitasker=windows"}, "--multitasker"},
        {{"--com1="}, "--com1"},
        {{"--com2="}, "--com2"},
        {{"--line-format=56000"}, "--line-format"},
        {{"--screen-dump="}, "--screen-dump"},
        {{"--trace="}, "--trace"},
        {{"--timeline="}, "--timeline"},
        {{"--keys=q", "--keys=nokey", "1"}, "nokey"},
        {{"--com1"}, "--com1"},
        {{"--yes=1"}, "--yes"},
        {{"--exit-status=always"}, "--exit-status"},
        {{"--result="}, "--result"},
        // A value word that is an option is a value left out.
        {{"--result", "--clock=virtual", "--com1=sim", "1"}, "--result needs a value"},
        {{"--trace", "--yes", "1"}, "--trace=--yes"},
        {{"--com1=sim", "/dev/ttyUSB0"}, "/dev/ttyUSB0"},
        {{"/dev/ttyUSB0", "2"}, "/dev/ttyUSB0"},
        {{"--com1=sim:v250", "sim"}, "stands alone for --com1=sim 1"},
        // An unknown word with one dash, before "--", is refused as getopt refuses it, and
        // the refusal says how to give it to DOS.
        {{"-x", "--help"},
         "invalid option -- 'x' (a word for the DOS program that begins with - "
         "goes after --: trellmod -- -x)"},
        {{"-1"}, "invalid option -- '1'"},
        {{"-yx", "1"}, "invalid option -- 'x'"},
        {{"-r"}, "-r needs a value (-r VALUE, or --result=VALUE)"},
        {{"-t", "--yes", "1"}, "--trace needs a value: --yes is an option"},
        // Near misses of names and values name what was likely meant.
        {{"--keyz=q", "1"}, "invalid option --keyz; did you mean --keys?"},
        {{"--com3=sim", "1"}, "invalid option --com3; did you mean --com1 or --com2?"},
        {{"--bogus"}, "invalid option --bogus"},
        {{"--c=sim"}, "option --c is ambiguous (--clock, --com1, --com2)"},
        {{"--yes=1"}, "--yes takes no value (--yes=1)"},
        {{"--clock=vritual"}, "(real or virtual); did you mean virtual?"},
        {{"--exit-status=outcom"}, "(dos or outcome); did you mean outcome?"},
        {{"--multitasker=desqveiw"}, "(none, desqview or doubledos); did you mean desqview?"},
        {{"--keys=entr"}, "; did you mean enter?"},
        {{"--keys=q,braek@2"}, "; did you mean break?"},
    };
    for (const auto& [words, named] : cases) {
        const auto parsed = host::parse_options(argv_of(words));
        EXPECT_FALSE(parsed.ok()) << words[0];
        // Searches for a part of the message, so the text around it can change without touching
        // the table.
        EXPECT_NE(parsed.error().find(named), std::string::npos) << parsed.error();
    }
}

// Options the user never gives (the bank's own, for its runs) are never suggested.
TEST(CommandLine, SuggestsNoOptionOnlyABankGivesItsRuns) {
    const auto parsed = host::parse_options(argv_of({"--bank-gaet", "1"}));
    // The refusal is asserted first: if the word were accepted, finding no suggestion in the error
    // text would prove nothing.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().find("did you mean"), std::string::npos) << parsed.error();
}

}  // namespace

namespace {

// The factory has three results: a line, a refusal, or success without a line, which is what
// "none" gives. Making a line from a path does not open the device, so the case for /dev/ttyS0
// also holds on a machine without that port.
TEST(LineOption, FactoryTellsLinesAndTheirClock) {
    struct Case {
        std::string line_text;
        // False both for a refusal and for "none"; the next field tells the two apart.
        bool makes_line;
        bool refused;
        // Whether the line needs the real clock. The simulated lines do not, so they can run on
        // the virtual one.
        bool real_time;
    };
    const std::vector<Case> cases = {
        {"none", false, false, false},
        {"sim", true, false, false},
        {"sim:v250", true, false, false},
        {"sim:nosuch", false, true, false},
        {"simulated", true, false, true},  // not the sim scheme: a device path, opened later
        {"tcp:127.0.0.1:7000", true, false, true},
        {"rfc2217:127.0.0.1:7000", true, false, true},
        {"/dev/ttyS0", true, false, true},
    };
    for (const Case& c : cases) {
        const lines::MadeLine line = lines::make_line(c.line_text);
        const std::string& error = line.error();
        // Success alone is not enough: "none" succeeds with a null pointer.
        EXPECT_EQ(line.ok() && line.value() != nullptr, c.makes_line)
            << c.line_text << ": " << error;
        EXPECT_EQ(!line.ok(), c.refused) << c.line_text << ": " << error;
        // This is asked of the text, not of the line made from it, so it has an answer even for
        // the refused "sim:nosuch".
        EXPECT_EQ(lines::line_is_real_time(c.line_text), c.real_time) << c.line_text;
    }
    // Ports are counted from 0 here, so index 0 is the line COM1 gets by default.
    EXPECT_EQ(lines::default_line(0), "/dev/ttyS0");
    EXPECT_EQ(lines::default_line(1), "/dev/ttyS1");
}

}  // namespace

namespace {

TEST(LineOption, WordsAloneNameLinesWhereTheirKindAllows) {
    // Outside /dev, a path names a device when it is a character device or a link to one.
    test_support::TempDir dir;
    // Three paths outside /dev to tell apart: a link to a character device, a link whose target
    // does not exist, and a regular file. Only the first may count as a line.
    const std::string device_link = dir.path() + "/ptyA";
    const std::string missing_link = dir.path() + "/gone";
    const std::string plain = dir.write_file("plain", "");
    // /dev/null serves as the character device because it is there without any serial hardware.
    ASSERT_EQ(symlink("/dev/null", device_link.c_str()), 0);
    ASSERT_EQ(symlink((dir.path() + "/nothing").c_str(), missing_link.c_str()), 0);
    struct Case {
        std::string word;
        bool first;  // as the first word, for --com1=WORD 1 (others after it are refused)
        bool alone;  // as the only word
        // As one of several line words of a bank. The simulated lines are accepted here and alone,
        // but not as a first word with others after it, where "sim" could be meant for DOS.
        bool in_bank;
    };
    // A scheme needs something after its colon, so "tcp:" is no line. A path may carry a line
    // format: for the link with ":2400:7E1" the device is looked up without that ending.
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0", true, true, true},  {"/dev/", false, false, false},
        {"tcp:h:7000", true, true, true},    {"tcp:", false, false, false},
        {"tcp", false, false, false},        {"rfc2217:h:1", true, true, true},
        {"rfc2217:", false, false, false},   {"sim", false, true, true},
        {"sim:v250", false, true, true},     {"simulated", false, false, false},
        {"none", false, false, false},       {"1", false, false, false},
        {"ttyUSB0", false, false, false},    {"-/dev/ttyS0", false, false, false},
        {device_link, true, true, true},     {device_link + ":2400:7E1", true, true, true},
        {missing_link, false, false, false}, {plain, false, false, false},
        {dir.path(), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines::names_line(c.word, lines::LineWord::first), c.first) << c.word;
        EXPECT_EQ(lines::names_line(c.word, lines::LineWord::alone), c.alone) << c.word;
        EXPECT_EQ(lines::names_line(c.word, lines::LineWord::in_bank), c.in_bank) << c.word;
    }
    // The same rule seen through the whole parser. The link is kept as typed, not replaced by its
    // target, and the DOS argument "1" is supplied.
    const auto parsed = host::parse_options(argv_of({"--yes", device_link}));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().com[0], device_link);
    EXPECT_EQ(parsed.value().args, std::vector<std::string>{"1"});
}

// Unknown text is normally taken as a device path and made into a line, so without this check a
// slip such as "simm" would come to light only when the device is opened. The suggestion mends the
// misspelt part and keeps the rest: "tpc:localhost:2323" becomes "tcp:localhost:2323". "modem" is
// near no line word and passes as a path.
TEST(LineOption, ANearMissOfALineWordIsRefusedWithTheWordItWasLikelyMeantAs) {
    test_support::TempDir dir;
    const struct {
        std::string text;
        std::string said;  // "": made, as a device path opened later
    } cases[] = {
        {"simm", "\"simm\" is no line and no device; did you mean sim?"},
        {"Sim", "; did you mean sim?"},
        {"nnoe", "; did you mean none?"},
        {"sim:rejct", "; did you mean sim:reject?"},
        {"sim:v25", "; did you mean sim:v250?"},
        {"sim:scirpt=" + dir.path() + "/s.txt",
         "; did you mean sim:script=" + dir.path() + "/s.txt?"},
        {"tpc:localhost:2323", "; did you mean tcp:localhost:2323?"},
        {"rfc2271:h:7000", "; did you mean rfc2217:h:7000?"},
        // A file of that name is a device path, whatever its name is near; so is a path.
        {dir.write_file("simm", ""), ""},
        {"./simm", ""},
        {"modem", ""},
    };
    for (const auto& c : cases) {
        const lines::MadeLine line = lines::make_line(c.text);
        EXPECT_EQ(line.ok(), c.said.empty()) << c.text << ": " << line.error();
        // For the texts that are made the expected part is empty, which is found at position 0 of
        // whatever the error holds; the check above is the one that counts for them.
        EXPECT_NE(line.error().find(c.said), std::string::npos) << c.text << ": " << line.error();
    }
}

// A device that is missing is named again the way the user names lines there: in a bank as a
// line word of its own, since a bank refuses --com1.
TEST(LineOption, AMissingDeviceIsToBeNamedInTheFormTheUserGaveIt) {
    test_support::TempDir dir;
    const std::string missing = dir.path() + "/ttyUSB9";
    const struct {
        lines::LineNaming naming;
        std::string advice;
        // A word that belongs to the other way of naming, which would send the user to a form that
        // does not work there.
        std::string not_said;
    } cases[] = {
        {lines::LineNaming::com_option, "then name it with --com1=PATH (or --com2=PATH).", "bank"},
        {lines::LineNaming::bank_word,
         "then name it with its path as one of the bank's line words (trellmod LINE LINE...).",
         "--com1"},
    };
    for (const auto& c : cases) {
        // The way of naming is given when the line is made, but it shows only later, in the error
        // from acquire, so the line has to carry it until then.
        lines::MadeLine made = lines::make_line(missing, c.naming);
        // A missing path is not refused at this point; the failure under test is the one from
        // acquire, and nothing in the temporary directory has that name.
        ASSERT_TRUE(made.ok()) << made.error();
        const base::Status acquired = made.value()->acquire();
        ASSERT_FALSE(acquired.ok());
        EXPECT_NE(acquired.error().find(c.advice), std::string::npos) << acquired.error();
        EXPECT_EQ(acquired.error().find(c.not_said), std::string::npos) << acquired.error();
    }
}

TEST(OptionTable, TheHelpFitsEightyColumnsAndEndsWithTheBanksOrder) {
    const std::string help = host::help_text();
    std::size_t start = 0;
    // Goes from newline to newline, with start just past the last one found. For "ab\ncd\n" the
    // ends are 2 and 5 and start finishes at 6, the size of the text. If the last line had no
    // newline, start would stop short of the size and the check after the loop would fail.
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
        // The length leaves out the newline. The limit is 79, one less than the width of the
        // screen.
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
    EXPECT_EQ(start, help.size()) << "the help ends with a newline";
    // The expected order comes from the outcome code itself, so the help cannot drift from it when
    // an outcome is added or moved.
    const std::string order = "worst first: " + host::outcome_order_text() + ".\n";
    std::string unfilled = help.substr(help.rfind("A bank exits"));
    // The help breaks this sentence over lines and the order text does not, so the breaks are
    // turned into spaces before comparing. The final newline stays, because the expected text ends
    // with one.
    std::replace(unfilled.begin(), unfilled.end() - 1, '\n', ' ');
    EXPECT_EQ(unfilled.substr(unfilled.size() - order.size()), order) << help;
}

// The option column is 20 wide, after two spaces and before one, so the texts start after 23
// characters. A name of exactly 20 still has its text beside it, while one of 21 pushes it to the
// next line. Further lines of a text are indented to the same column.
TEST(OptionTable, HelpSetsEachTextBesideItsOptionOrBelowWhenTooWide) {
    // Names and texts are matched by position, so both lists need the same length and order.
    const std::vector<std::string_view> shown = {"-q", "--exactly-20-columns",
                                                 "--exactly-21-columns=", "--x=A|B"};
    const std::vector<std::string_view> help = {"quiet", "fits\nand goes on", "below",
                                                "one\ntwo\nthree"};
    EXPECT_EQ(host::options_help(shown, help),
              "  -q                   quiet\n"
              "  --exactly-20-columns fits\n"
              "                       and goes on\n"
              "  --exactly-21-columns=\n"
              "                       below\n"
              "  --x=A|B              one\n"
              "                       two\n"
              "                       three\n");
}

}  // namespace
