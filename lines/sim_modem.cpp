/*
 * Plays a modem's command state, one byte at a time. Bytes enter through transmit(), which drops
 * them while the modem is deaf or lets them abort a call attempt; the others feed a small state
 * machine that collects a line for execute(). Commands change active_, and the result is formatted
 * from active_ afterwards and sent by a timed event. Call time-outs, DTR drops and rings are timed
 * events too. Code that changes ringing_ or active_.carrier_mode must call update_status()
 * afterwards, since the modem status is computed from those two.
 */
#include "lines/sim_modem.h"

#include <algorithm>
#include <utility>

#include "platform/control_chars.h"
#include "platform/uart_regs.h"

namespace lines {
namespace {

// S-registers that the interpreter itself consults.
constexpr std::size_t s_ring_count = 1;
constexpr std::size_t s_escape = 2;
constexpr std::size_t s_cr = 3;
constexpr std::size_t s_lf = 4;
constexpr std::size_t s_bs = 5;
constexpr std::size_t s_dial_tone_wait = 6;  // seconds, 2 at least
constexpr std::size_t s_carrier_wait = 7;    // seconds
constexpr std::size_t s_comma_pause = 8;
constexpr std::size_t s_carrier_detect = 9;
constexpr std::size_t s_carrier_loss = 10;
constexpr std::size_t s_dtmf_speed = 11;
constexpr std::size_t s_guard_time = 12;

constexpr std::size_t longest_line = 255;  // characters after "AT"
// Both the highest S-register number and the highest value a register holds: the array has 256
// entries of one byte each, so a number within this limit can index it and be stored without loss.
constexpr unsigned largest_value = 255;
constexpr std::uint8_t basic_x_limit = 4;     // X0-X4, as in V.250's common subset
constexpr std::uint8_t extended_x_limit = 7;  // X5-X7: the vendor's extended result sets
constexpr base::Nanos shortest_dial_tone_wait = 2 * base::nanos_per_second;

// The vendor extensions, in the order of ModemSettings::vendor.
constexpr char vendor_letters[] = {'H', 'R', 'S', 'B', 'K'};

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The position returned is also the index into ModemSettings::vendor: 'B' gives 3. Only capitals
// match, so callers fold the letter with upper() first.
int vendor_index(char letter) {
    for (std::size_t i = 0; i < sizeof vendor_letters; ++i) {
        if (vendor_letters[i] == letter) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A command's numeric argument at line[pos]; absent digits mean 0. False when it exceeds
// largest_value.
bool take_number(const std::string& line, std::size_t& pos, unsigned& value) {
    value = 0;
    while (pos < line.size() && is_digit(line[pos])) {
        value = value * 10 + static_cast<unsigned>(line[pos] - '0');
        ++pos;
        // Tested after each digit, so value never passes 255 * 10 + 9 = 2559 and cannot overflow,
        // however many digits follow. "256" runs through 2, 25 and 256 and fails at the 6.
        if (value > largest_value) {
            return false;
        }
    }
    return true;
}

// Fills from the right over a text of zeros, so 7 gives "007" and 50 gives "050". A value above
// 999 would lose its higher digits; the caller passes a register's single byte.
std::string three_digits(unsigned value) {
    std::string text(3, '0');
    for (int i = 2; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return text;
}

const char* identification(unsigned n) {
    switch (n) {
        case 0:
            return "14400";
        case 1:
            return "255";
        default:
            return "Simulated Hayes-compatible modem, no telephone line";
    }
}

}  // namespace

const char* result_text(ResultCode code) {
    switch (code) {
        case ResultCode::ok:
            return "OK";
        case ResultCode::connect:
            return "CONNECT";
        case ResultCode::ring:
            return "RING";
        case ResultCode::no_carrier:
            return "NO CARRIER";
        case ResultCode::error:
            return "ERROR";
        case ResultCode::no_dial_tone:
            return "NO DIAL TONE";
        case ResultCode::busy:
            return "BUSY";
        case ResultCode::no_answer:
            return "NO ANSWER";
    }
    return "ERROR";
}

// Starts from the member defaults in the header and sets only the registers that need something
// other than 0; the rest, S1 with its ring count among them, stay 0.
ModemSettings ModemSettings::factory() {
    ModemSettings m;
    m.s[s_escape] = '+';
    m.s[s_cr] = '\r';
    m.s[s_lf] = '\n';
    m.s[s_bs] = '\b';
    m.s[s_dial_tone_wait] = 2;
    m.s[s_carrier_wait] = 50;
    m.s[s_comma_pause] = 2;
    m.s[s_carrier_detect] = 6;
    m.s[s_carrier_loss] = 14;
    m.s[s_dtmf_speed] = 95;
    m.s[s_guard_time] = 50;
    m.vendor = {0, 1, 0, 0, 0};
    return m;
}

// stored_ is copied from active_, which works because the header declares active_ first. With the
// two members swapped, the copy would read an object not yet constructed.
SimModem::SimModem(ModemProfile profile)
    : profile_(profile), active_(ModemSettings::factory()), stored_(active_) {}

SimModem::~SimModem() = default;

void SimModem::attached() {
    assume_status(status_lines());
    if (profile_ == ModemProfile::ring) {
        schedule_in(ring_period, [this] { ring_once(); });
    }
}

void SimModem::close() {
    // Switched off: nothing pending may still happen.
    call_off_events();
}

std::uint8_t SimModem::initial_status() const {
    return status_lines();
}

std::uint8_t SimModem::status_lines() const {
    std::uint8_t lines = uart::msr_bits::cts | uart::msr_bits::dsr;
    if (ringing_) {
        lines |= uart::msr_bits::ri;
    }
    // There is never a carrier; &C0 holds DCD on regardless.
    if (active_.carrier_mode == 0) {
        lines |= uart::msr_bits::dcd;
    }
    return lines;
}

void SimModem::update_status() {
    report_status(status_lines());
}

void SimModem::send(const std::string& bytes) {
    if (receiver_ == nullptr) {
        return;
    }
    for (char c : bytes) {
        receiver_->line_receive(static_cast<std::uint8_t>(c));
    }
}

// Formats with the settings in force at the call, so a line's own changes already shape its
// result: ATV0 answers "0" and S3, and ATQ1 answers nothing. NO CARRIER is CR LF, the text, CR LF
// under V1 with the factory registers, and "3" CR under V0. The empty string of quiet mode tells
// process_line() to schedule nothing.
std::string SimModem::result_bytes(ResultCode code) const {
    if (active_.quiet) {
        return {};
    }
    const std::string crlf{static_cast<char>(active_.s[s_cr]), static_cast<char>(active_.s[s_lf])};
    if (active_.verbose) {
        return crlf + result_text(code) + crlf;
    }
    return std::to_string(static_cast<unsigned>(code)) + static_cast<char>(active_.s[s_cr]);
}

// Unlike result codes, information text ignores the quiet setting: ATI under Q1 still sends its
// text. V0 only leaves out the leading S3 S4.
std::string SimModem::info_bytes(const std::string& text) const {
    const std::string crlf{static_cast<char>(active_.s[s_cr]), static_cast<char>(active_.s[s_lf])};
    return active_.verbose ? crlf + text + crlf : text + crlf;
}

// --- Input ---

bool SimModem::transmit(std::uint8_t byte) {
    if (profile_ == ModemProfile::silent || clock_ == nullptr) {
        return true;
    }
    // This test must come before the one for a call attempt. A line feed that follows the CR of a
    // dial command within processing_time is dropped here; the other way round it would abort the
    // call just started. Returning true counts the byte as taken although it is lost.
    if (clock_->now() < deaf_until_) {
        return true;
    }
    if (call_ != Call::none) {
        // Any character aborts a call attempt, as on a real modem; it is not echoed.
        end_call(ResultCode::no_carrier);
        return true;
    }
    receive_command_char(byte);
    return true;
}

// The echo sends the byte as it came, before upper() folds it, and covers characters outside a
// command line as well.
void SimModem::receive_command_char(std::uint8_t byte) {
    if (active_.echo) {
        send(std::string(1, static_cast<char>(byte)));
    }
    const char c = upper(static_cast<char>(byte));
    switch (input_) {
        case Input::idle:
            if (c == 'A') {
                input_ = Input::got_a;
            }
            return;
        case Input::got_a:
            if (c == 'T') {
                input_ = Input::command;
                line_.clear();
                line_overflow_ = false;
            } else if (c == '/') {
                input_ = Input::idle;
                // "A/" acts at once, without waiting for the S3 character. The text is passed by
                // reference and read while the commands run, so no command may change last_line_
                // or line_.
                process_line(last_line_, false);
            } else if (c != 'A') {
                // A further 'A' keeps the state, so "AAT" still opens a command line; any other
                // character starts the search anew.
                input_ = Input::idle;
            }
            return;
        case Input::command:
            break;
    }
    // S3 and S5 are compared before control characters are filtered out, because CR and BS are
    // themselves control characters and would otherwise be ignored. If both registers hold the
    // same value, the byte ends the line.
    if (byte == active_.s[s_cr]) {
        input_ = Input::idle;
        // A line that overflowed is not remembered, so "A/" repeats the last one that fitted.
        if (!line_overflow_) {
            last_line_ = line_;
        }
        process_line(line_, line_overflow_);
    } else if (byte == active_.s[s_bs]) {
        // On an empty line this does nothing; the "AT" itself cannot be taken back.
        if (!line_.empty()) {
            line_.pop_back();
        }
    } else if (byte < ascii::first_printable) {
        // Other control characters are not part of a command.
    } else if (line_.size() < longest_line) {
        line_.push_back(static_cast<char>(byte));
    } else {
        // Stays set until the next "AT", even if backspaces then shorten the line: the characters
        // beyond the limit were not kept, so the text no longer matches what was typed.
        line_overflow_ = true;
    }
}

void SimModem::process_line(const std::string& line, bool overflow) {
    // The answer is decided now; it leaves after the processing time, or once a reset that
    // the line started is over, and the modem takes no input until then, so nothing
    // overtakes it.
    const std::string answer = overflow ? result_bytes(ResultCode::error) : execute(line);
    const base::Nanos now = clock_->now();
    // Runs after execute(), since Z has by then set deaf_until_ to 50 ms ahead. The maximum keeps
    // that longer time; any other line gets 5 ms. The answer leaves when this time ends.
    deaf_until_ = std::max(deaf_until_, now + processing_time);
    if (!answer.empty()) {
        schedule_in(deaf_until_ - now, [this, answer] { send(answer); });
    }
}

// Looks at the raw text without parsing it, so an '&' and letter inside a dial string count too.
// Comparing i + 1 with the size keeps an empty line and a trailing '&' from reading past the end.
bool SimModem::line_has_vendor_extension(const std::string& line) const {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '&' && vendor_index(upper(line[i + 1])) >= 0) {
            return true;
        }
    }
    return false;
}

// A command line being read, after its "AT".
struct SimModem::CommandLine {
    const std::string& text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    // Does not check for the end itself: callers must test at_end() first.
    char next() { return upper(text[pos++]); }
    bool next_is(char c) {
        if (at_end() || text[pos] != c) {
            return false;
        }
        ++pos;
        return true;
    }
    // A command's numeric argument; absent digits mean 0.
    bool number(unsigned& value, unsigned limit) {
        return take_number(text, pos, value) && value <= limit;
    }
};

std::string SimModem::execute(const std::string& line) {
    // The whole line is checked before its first command runs. Checked one by one, "E0&K3" would
    // already have switched the echo off when &K was refused.
    if (profile_ == ModemProfile::reject && line_has_vendor_extension(line)) {
        return result_bytes(ResultCode::error);
    }
    CommandLine command{line};
    std::string info;
    Step step = Step::next;
    // Commands take effect as they are read and are not undone: in "E0Y" the echo goes off, then Y
    // gives ERROR. An empty line skips the loop and answers OK.
    while (step == Step::next && !command.at_end()) {
        const char letter = command.next();
        step = letter == '&' ? ampersand_command(command) : basic_command(letter, command, info);
    }
    switch (step) {
        // A call attempt has started, so no result code is added; end_call() sends it later.
        // Information gathered earlier in the line still goes out now.
        case Step::later:
            return info;
        case Step::error:
            return info + result_bytes(ResultCode::error);
        default:
            return info + result_bytes(ResultCode::ok);
    }
}

SimModem::Step SimModem::set_flag(CommandLine& command, bool& setting) {
    unsigned n = 0;
    // The setting is written only once the number has passed, so "E2" gives ERROR and leaves the
    // echo alone. A bare "E" reads as 0 and switches it off.
    if (!command.number(n, 1)) {
        return Step::error;
    }
    setting = n == 1;
    return Step::next;
}

SimModem::Step SimModem::set_level(CommandLine& command, std::uint8_t& setting, unsigned limit) {
    unsigned n = 0;
    if (!command.number(n, limit)) {
        return Step::error;
    }
    // number() accepts nothing above 255, whatever the limit, so the cast loses nothing.
    setting = static_cast<std::uint8_t>(n);
    return Step::next;
}

SimModem::Step SimModem::basic_command(char letter, CommandLine& command, std::string& info) {
    unsigned n = 0;
    switch (letter) {
        case ' ':
            return Step::next;
        case 'E':
            return set_flag(command, active_.echo);
        case 'Q':
            return set_flag(command, active_.quiet);
        case 'V':
            return set_flag(command, active_.verbose);
        case 'X':
            return set_level(command, active_.result_level,
                             profile_ == ModemProfile::v250 ? basic_x_limit : extended_x_limit);
        case 'M':
            return set_level(command, active_.speaker, 3);
        case 'L':
            return set_level(command, active_.volume, 3);
        case 'H':  // on hook, where it already is: no call is ever up
            return command.number(n, 1) ? Step::next : Step::error;
        case 'I':
            if (!command.number(n, 9)) {
                return Step::error;
            }
            info += info_bytes(identification(n));
            return Step::next;
        case 'Z':
            // Z0 and Z1 are both accepted and load the same single stored profile.
            if (!command.number(n, 1)) {
                return Step::error;
            }
            // A reset: the stored profile returns and the rest of the line is not read.
            active_ = stored_;
            update_status();
            deaf_until_ = clock_->now() + reset_time;
            // Stops the line here: in "Z E0" the E0 is not carried out.
            return Step::ok;
        case 'S':
            return s_register(command, info);
        case 'A':
            start_call(Call::answering, active_.s[s_carrier_wait] * base::nanos_per_second,
                       ResultCode::no_carrier);
            return Step::later;
        case 'D':
            dial();
            return Step::later;
        default:
            return Step::error;
    }
}

// "S7=30" stores 30, "S7?" answers "050" from the factory setting, and "S7" alone is an ERROR.
// Absent digits count as 0, so "S?" reads S0 and "S7=" stores 0. A new S3 or S4 already frames the
// result of the same line.
SimModem::Step SimModem::s_register(CommandLine& command, std::string& info) {
    unsigned reg = 0;
    unsigned value = 0;
    if (!command.number(reg, largest_value)) {
        return Step::error;
    }
    if (command.next_is('?')) {
        info += info_bytes(three_digits(active_.s[reg]));
        return Step::next;
    }
    if (!command.next_is('=') || !command.number(value, largest_value)) {
        return Step::error;
    }
    active_.s[reg] = static_cast<std::uint8_t>(value);
    return Step::next;
}

void SimModem::dial() {
    // The rest of the line is the dial string. With dial tone detection (X2, and X4 up) the
    // missing line shows as no dial tone; blind dialling waits for a carrier that never comes.
    const std::uint8_t x = active_.result_level;
    const bool detects_dial_tone = x == 2 || x >= 4;
    // S6 can be set to 0 or 1, but the wait is at least 2 seconds. With factory settings (X4, S6 =
    // 2, S7 = 50) NO DIAL TONE comes after 2 seconds; under X3 the waits add up and NO CARRIER
    // comes after 52.
    const base::Nanos tone_wait = std::max(
        base::Nanos{active_.s[s_dial_tone_wait]} * base::nanos_per_second, shortest_dial_tone_wait);
    if (detects_dial_tone) {
        start_call(Call::dialing, tone_wait, ResultCode::no_dial_tone);
    } else {
        start_call(Call::dialing, tone_wait + active_.s[s_carrier_wait] * base::nanos_per_second,
                   ResultCode::no_carrier);
    }
}

SimModem::Step SimModem::ampersand_command(CommandLine& command) {
    // A line ending in '&' yields a zero character, which matches no command: ERROR, or OK under
    // the v250 profile.
    const char letter = command.at_end() ? '\0' : command.next();
    if (profile_ == ModemProfile::v250 && letter != 'F' && letter != 'W' && letter != 'C' &&
        letter != 'D') {
        // Unknown to this interpreter: the rest of the line is skipped, and the line still
        // succeeds.
        return Step::ok;
    }
    unsigned n = 0;
    Step step = Step::next;
    switch (letter) {
        case 'F':
            // A limit of 0 accepts "&F" and "&F0" only; &W does the same.
            if (!command.number(n, 0)) {
                return Step::error;
            }
            // Only the active settings return to factory values. The stored profile stays, and Z
            // brings it back, until &W overwrites it.
            active_ = ModemSettings::factory();
            break;
        case 'W':
            if (!command.number(n, 0)) {
                return Step::error;
            }
            stored_ = active_;
            break;
        case 'C':
            step = set_level(command, active_.carrier_mode, 1);
            break;
        case 'D':
            // Returns directly because the DTR mode has no part in status_lines().
            return set_level(command, active_.dtr_mode, 3);
        default: {
            const int vendor = vendor_index(letter);
            if (vendor < 0) {
                return Step::error;
            }
            return set_level(command, active_.vendor[static_cast<std::size_t>(vendor)], 9);
        }
    }
    update_status();  // &F and &C may change DCD
    return step;
}

// --- Calls, which never succeed ---

void SimModem::start_call(Call kind, base::Nanos give_up_after, ResultCode result) {
    call_ = kind;
    // Calls off the time-out of an earlier attempt. It has to precede guarded(): a reset
    // afterwards would call off the new time-out as well.
    call_events_.reset();
    schedule_in(give_up_after, call_events_.guarded([this, result] { end_call(result); }));
}

// Without a call attempt this does nothing, so on_dtr_dropped() can call it unasked. The result is
// sent at once, with no processing time, and in the format active_ asks for at that moment.
void SimModem::end_call(ResultCode code) {
    if (call_ == Call::none) {
        return;
    }
    call_ = Call::none;
    call_events_.reset();
    send(result_bytes(code));
}

// --- DTR ---

void SimModem::set_control(std::uint8_t mcr_lines) {
    const bool dtr = mcr_lines & uart::mcr_bits::dtr;
    // Control writes that leave DTR as it was must not restart the timer, or a program that keeps
    // changing other lines could put off the drop forever. dtr_ starts false, so a line that
    // begins low has not dropped.
    if (dtr == dtr_) {
        return;
    }
    dtr_ = dtr;
    // Withdraws the pending drop when DTR returns: low for 9 ms has no effect, low for longer than
    // 10 ms reaches on_dtr_dropped().
    dtr_events_.reset();
    if (dtr) {
        return;
    }
    // A glitch shorter than dtr_drop_time is not a drop.
    schedule_in(dtr_drop_time, dtr_events_.guarded([this] { on_dtr_dropped(); }));
}

void SimModem::on_dtr_dropped() {
    switch (active_.dtr_mode) {
        case 0:  // DTR ignored
        case 1:  // to command state, where the modem already is without a connection
            return;
        case 2:  // hang up
            end_call(ResultCode::no_carrier);
            // A half-typed command line is discarded; the next one needs its own "AT".
            input_ = Input::idle;
            return;
        default:  // reset, as ATZ
            // The attempt is cleared by hand instead of through end_call(), so a reset sends no NO
            // CARRIER.
            call_ = Call::none;
            call_events_.reset();
            input_ = Input::idle;
            active_ = stored_;
            update_status();
            deaf_until_ = clock_->now() + reset_time;
            return;
    }
}

// --- The ringing line ---

void SimModem::ring_once() {
    ringing_ = true;
    update_status();
    // During a call attempt RING is held back, while RI and the count in S1 go on.
    if (call_ == Call::none) {
        send(result_bytes(ResultCode::ring));
    }
    // Stops at 255; one more would wrap the byte to 0.
    if (active_.s[s_ring_count] < largest_value) {
        ++active_.s[s_ring_count];
    }
    schedule_in(ring_on_time, [this] {
        ringing_ = false;
        update_status();
    });
    schedule_in(ring_period, [this] { ring_once(); });
}

}  // namespace lines
