/*
 * Turns a script's text into rules and plays them as a serial line. parse cuts each line into
 * tokens, has parse_actions build the rule's actions and refuses the whole script at its first bad
 * line. attached puts the timed rules on the clock, while transmit and set_control look for the
 * rules that the PC's bytes or its DTR set off. All three end in run, which sends bytes, changes
 * lines and, at a wait, schedules the rest of its list. Those scheduled calls point into rules_,
 * so the rules must stay in place once attached has run.
 */
#include "lines/script_line.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "lines/line_names.h"
#include "platform/uart_regs.h"

namespace lines {
namespace {

constexpr std::size_t longest_memory = 4096;        // bytes from the PC kept for after-tx
constexpr unsigned long largest_count = 1'000'000;  // send "X" *COUNT
// All the bytes a script's sends hold once repeated: at 115200 bps they take 24 minutes to
// arrive, far beyond any run, and the script's memory stays within bounds.
constexpr std::size_t largest_script_bytes = 16 * 1024 * 1024;
constexpr int nanos_digits = 9;
// The longest time a script may name, for a single value and for the sum that "after" rules
// build up: far beyond any run, and far inside the clock's 64-bit nanosecond count.
constexpr base::Nanos longest_script_seconds = 1'000'000;
// The first time past the limit: a single value may carry fractions of its last second.
constexpr base::Nanos past_longest_time = (longest_script_seconds + 1) * base::nanos_per_second;

// A bare word or a quoted text of a script line. The parsers check quoted as well as text, so a
// "send" in quotes is not taken for the action, and a bare word is not taken for a text to send.
struct Token {
    std::string text;
    bool quoted = false;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the quoted text that starts after the opening quote at text[pos].
bool read_quoted(const std::string& text, std::size_t& pos, std::string& out, std::string& why) {
    // On success pos stands just after the closing quote, where tokenize goes on. The text is
    // added to out, which must come in empty, and after a failure out may hold part of it.
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size()) {
            break;
        }
        const char e = text[pos++];
        switch (e) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
            case '"':
                out += e;
                break;
            case 'x': {
                // Both digits are checked, each against the end of the line, before pos moves. For
                // \x41 they are 4 and 1, and 4 * 16 + 1 = 65 is appended, the letter A.
                const int high = pos < text.size() ? hex_value(text[pos]) : -1;
                const int low = pos + 1 < text.size() ? hex_value(text[pos + 1]) : -1;
                if (high < 0 || low < 0) {
                    why = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(high * 16 + low);
                pos += 2;
                break;
            }
            default:
                why = std::string("unknown escape \\") + e;
                return false;
        }
    }
    why = "the text has no closing quote";
    return false;
}

// A blank line, or one with just a comment, succeeds with no tokens. A # inside quotes is plain
// text, since read_quoted consumes it before the test for comments can see it.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& why) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '#') {
            break;
        }
        // load opens the file in binary, so a line that ends in CR LF still has its CR here.
        // Treating it as a blank keeps it out of the last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos;
            continue;
        }
        Token token;
        if (c == '"') {
            ++pos;
            token.quoted = true;
            if (!read_quoted(line, pos, token.text, why)) {
                return false;
            }
        } else {
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' &&
                   line[pos] != '\r' && line[pos] != '#') {
                token.text += line[pos++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// "1.5" -> 1.5 s in nanoseconds.
bool parse_seconds(const std::string& text, base::Nanos& out) {
    base::Nanos whole = 0;
    base::Nanos fraction = 0;
    int fraction_digits = 0;
    bool in_fraction = false;
    bool any_digit = false;
    for (char c : text) {
        if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else if (c >= '0' && c <= '9') {
            any_digit = true;
            if (!in_fraction) {
                whole = whole * 10 + (c - '0');
                // Checked after each digit, so whole cannot overflow however many digits follow.
                // The limit itself passes, with a fraction too: 1000000.5 is accepted and 1000001
                // is not.
                if (whole > longest_script_seconds) {
                    return false;
                }
            } else if (fraction_digits < nanos_digits) {
                fraction = fraction * 10 + (c - '0');
                ++fraction_digits;
            }
        } else {
            return false;
        }
    }
    // The padding gives the fraction its place value: in "1.5" the 5 becomes 500000000, and out is
    // 1500000000. Digits past the ninth were dropped above.
    while (fraction_digits < nanos_digits) {
        fraction *= 10;
        ++fraction_digits;
    }
    out = whole * base::nanos_per_second + fraction;
    return any_digit;
}

bool parse_level(const Token& token, bool& level) {
    if (token.quoted || (token.text != "0" && token.text != "1")) {
        return false;
    }
    level = token.text == "1";
    return true;
}

const NamedLine* find_line(const Token& token) {
    if (token.quoted) {
        return nullptr;
    }
    for (const NamedLine& line : status_line_names) {
        if (token.text == line.name) {
            return &line;
        }
    }
    return nullptr;
}

// Parses tokens[pos...] as actions. script_bytes counts the bytes of every send so far.
bool parse_actions(const std::vector<Token>& tokens, std::size_t pos,
                   std::vector<ScriptLine::Action>& actions, std::size_t& script_bytes,
                   std::string& why) {
    using Action = ScriptLine::Action;
    // Each turn takes one action word and its operands, so pos ends on the next action word. A
    // failure leaves actions and script_bytes part filled, which does not matter because parse
    // then gives up the script.
    while (pos < tokens.size()) {
        const Token& word = tokens[pos++];
        Action action{};
        if (!word.quoted && word.text == "send") {
            if (pos >= tokens.size() || !tokens[pos].quoted) {
                why = "send needs a quoted text";
                return false;
            }
            const std::string text = tokens[pos++].text;
            unsigned long count = 1;
            if (pos < tokens.size() && !tokens[pos].quoted && !tokens[pos].text.empty() &&
                tokens[pos].text[0] == '*') {
                const std::string digits = tokens[pos++].text.substr(1);
                char* end = nullptr;
                count = std::strtoul(digits.c_str(), &end, 10);
                if (digits.empty() || *end != '\0' || count == 0 || count > largest_count) {
                    why = "the count after * must be 1 to " + std::to_string(largest_count);
                    return false;
                }
            }
            // Checked before the bytes are built: a short line may ask for gigabytes.
            if (!text.empty() && count > (largest_script_bytes - script_bytes) / text.size()) {
                why = "the script's sends add up to more than " +
                      std::to_string(largest_script_bytes) + " bytes";
                return false;
            }
            // The check above divides the room left, so no product can overflow before it is
            // refused, and an empty text skips the division by zero. It also keeps this sum within
            // the limit, so the room left never falls below zero. Four sends of a 4-byte text
            // *1000000 make 16000000; a fifth finds room for 777216 / 4 = 194304 copies and is
            // refused.
            script_bytes += text.size() * count;
            action.kind = Action::Kind::send;
            for (unsigned long i = 0; i < count; ++i) {
                action.bytes += text;
            }
        } else if (!word.quoted && word.text == "wait") {
            if (pos >= tokens.size() || !parse_seconds(tokens[pos].text, action.delay)) {
                why = "wait needs a number of seconds";
                return false;
            }
            ++pos;
            action.kind = Action::Kind::wait;
        } else if (const NamedLine* line = find_line(word)) {
            if (pos >= tokens.size() || !parse_level(tokens[pos], action.level)) {
                why = std::string(line->name) + " needs 0 or 1";
                return false;
            }
            ++pos;
            action.kind = Action::Kind::set_line;
            action.line = line->bit;
        } else {
            why = "unknown action \"" + word.text + "\" (send, wait, cts, dsr, ri, dcd)";
            return false;
        }
        actions.push_back(std::move(action));
    }
    if (actions.empty()) {
        why = "the rule has no actions";
        return false;
    }
    return true;
}

// Whether a rule's last action comes later than the longest time a script may name: its own
// time (0 for the rules that fire on the PC's doing) and its waits, summed with a stop at the
// limit so that no number of waits can overflow the sum.
bool rule_ends_too_late(const ScriptLine::Rule& rule) {
    // Each delay is below past_longest_time and adding stops once end reaches it, so end stays
    // under twice that value. In a rule at 0, waits of 600000 and 500000 seconds make 1100000,
    // which is too late.
    base::Nanos end = rule.when;
    for (const ScriptLine::Action& action : rule.actions) {
        if (end >= past_longest_time) {
            break;
        }
        if (action.kind == ScriptLine::Action::Kind::wait) {
            end += action.delay;
        }
    }
    return end >= past_longest_time;
}

std::string where(const std::string& name, int number, const std::string& why) {
    std::string text = name;
    text += " line ";
    text += std::to_string(number);
    text += ": ";
    text += why;
    return text;
}

}  // namespace

base::Result<std::unique_ptr<ScriptLine>> ScriptLine::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Kept at once, because building the message may change errno.
        const int cause = errno;
        return base::fail("cannot read the line script " + path + ": " + std::strerror(cause),
                          cause);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path);
}

base::Result<std::unique_ptr<ScriptLine>> ScriptLine::parse(const std::string& text,
                                                            const std::string& name) {
    std::unique_ptr<ScriptLine> script(new ScriptLine());
    // Each "initial" line changes just the lines it names, so a later one builds on these levels
    // and on any earlier one.
    script->initial_ = uart::msr_bits::cts | uart::msr_bits::dsr;
    // The time that the next "after" counts from. Both "at" and "after" move it, but waits inside
    // a rule do not: at 1.0 and then after 0.5 twice gives 1, 1.5 and 2 seconds.
    base::Nanos previous_time = 0;
    std::size_t script_bytes = 0;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::string why;
        std::vector<Token> tokens;
        if (!tokenize(line, tokens, why)) {
            return base::fail(where(name, number, why));
        }
        if (tokens.empty()) {
            continue;
        }
        const std::string keyword = tokens[0].quoted ? std::string() : tokens[0].text;
        Rule rule{};
        bool ok = true;
        if (keyword == "echo" && tokens.size() == 1) {
            script->echo_ = true;
            continue;
        }
        if (keyword == "initial") {
            for (std::size_t i = 1; ok && i < tokens.size(); i += 2) {
                const NamedLine* named = find_line(tokens[i]);
                bool level = false;
                ok = named != nullptr && i + 1 < tokens.size() && parse_level(tokens[i + 1], level);
                if (ok) {
                    script->initial_ =
                        level ? (script->initial_ | named->bit) : (script->initial_ & ~named->bit);
                }
            }
            if (!ok) {
                why = "initial takes pairs such as \"dcd 1\"";
            }
        } else if ((keyword == "at" || keyword == "after") && tokens.size() >= 2 &&
                   parse_seconds(tokens[1].text, rule.when)) {
            if (keyword == "after") {
                rule.when += previous_time;
            }
            previous_time = rule.when;
            rule.trigger = Rule::Trigger::at;
            if (rule.when >= past_longest_time) {
                ok = false;
                why = "the rules' times add up to more than " +
                      std::to_string(longest_script_seconds) + " seconds";
            } else {
                ok = parse_actions(tokens, 2, rule.actions, script_bytes, why);
            }
        } else if (keyword == "after-tx" && tokens.size() >= 2 && tokens[1].quoted &&
                   !tokens[1].text.empty()) {
            rule.trigger = Rule::Trigger::after_tx;
            rule.text = tokens[1].text;
            ok = parse_actions(tokens, 2, rule.actions, script_bytes, why);
        } else if (keyword == "on-dtr" && tokens.size() >= 2 &&
                   parse_level(tokens[1], rule.level)) {
            rule.trigger = Rule::Trigger::on_dtr;
            ok = parse_actions(tokens, 2, rule.actions, script_bytes, why);
        } else {
            ok = false;
            why =
                "a rule begins with at SECONDS, after SECONDS, after-tx \"TEXT\", on-dtr 0|1, "
                "initial or echo";
        }
        if (ok && keyword != "initial" && rule_ends_too_late(rule)) {
            ok = false;
            why = "the rule's time and its waits add up to more than " +
                  std::to_string(longest_script_seconds) + " seconds";
        }
        if (!ok) {
            return base::fail(where(name, number, why));
        }
        if (keyword != "initial") {
            script->rules_.push_back(std::move(rule));
        }
    }
    return script;
}

ScriptLine::~ScriptLine() = default;

void ScriptLine::attached() {
    // The starting levels must be in place first, because set_line changes one bit of the status
    // it finds.
    assume_status(initial_);
    for (const Rule& rule : rules_) {
        if (rule.trigger != Rule::Trigger::at) {
            continue;
        }
        const std::vector<Action>* actions = &rule.actions;
        schedule_at(rule.when, [this, actions] { run(*actions, 0); });
    }
}

// Plays the actions from index from onward without delay, until the list ends or a wait comes up.
// A wait ends this call and leaves the rest to a new one: for wait 0.005 send "OK", run(actions,
// 0) returns at once and run(actions, 1) sends the text 5 ms later. Other rules go on meanwhile,
// and a rule set off again during its own wait runs a second time alongside the first.
void ScriptLine::run(const std::vector<Action>& actions, std::size_t from) {
    for (std::size_t i = from; i < actions.size(); ++i) {
        const Action& action = actions[i];
        switch (action.kind) {
            case Action::Kind::send:
                for (char c : action.bytes) {
                    receiver_->line_receive(static_cast<std::uint8_t>(c));
                }
                break;
            case Action::Kind::set_line:
                set_line(action.line, action.level);
                break;
            case Action::Kind::wait: {
                const std::vector<Action>* rest = &actions;
                schedule_in(action.delay, [this, rest, i] { run(*rest, i + 1); });
                return;
            }
        }
    }
}

void ScriptLine::set_line(std::uint8_t line, bool level) {
    report_status(level ? (status() | line) : (status() & ~line));
}

bool ScriptLine::transmit(std::uint8_t byte) {
    // With no receiver the byte is accepted and forgotten: it is neither echoed nor kept for
    // matching.
    if (receiver_ == nullptr) {
        return true;
    }
    if (echo_) {
        receiver_->line_receive(byte);
    }
    sent_.push_back(static_cast<char>(byte));
    if (sent_.size() > longest_memory) {
        sent_.erase(0, sent_.size() - longest_memory);
    }
    // Every match is found before sent_ is cleared, and sent_ is cleared before any action runs,
    // so one rule cannot hide another's match. With rules for "ATZ\r" and "\r", the CR that ends
    // ATZ sets off both, in script order.
    std::vector<const Rule*> matched;
    for (const Rule& rule : rules_) {
        if (rule.trigger == Rule::Trigger::after_tx && sent_.size() >= rule.text.size() &&
            sent_.compare(sent_.size() - rule.text.size(), rule.text.size(), rule.text) == 0) {
            matched.push_back(&rule);
        }
    }
    if (!matched.empty()) {
        sent_.clear();
    }
    for (const Rule* rule : matched) {
        run(rule->actions, 0);
    }
    return true;
}

void ScriptLine::set_control(std::uint8_t mcr_lines) {
    const bool dtr = mcr_lines & uart::mcr_bits::dtr;
    // Only a change of DTR counts, so a call that changes just RTS runs nothing. dtr_ starts
    // false, so a first call with DTR on sets off the "on-dtr 1" rules and one with DTR off sets
    // off none. Without a receiver dtr_ stays as it was, and the change still counts at a later
    // call.
    if (dtr == dtr_ || receiver_ == nullptr) {
        return;
    }
    dtr_ = dtr;
    for (const Rule& rule : rules_) {
        if (rule.trigger == Rule::Trigger::on_dtr && rule.level == dtr) {
            run(rule.actions, 0);
        }
    }
}

}  // namespace lines
