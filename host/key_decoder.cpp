#include "host/key_decoder.h"

#include <cstdlib>

#include "host/bios_keys.h"

namespace host {
namespace {

constexpr char csi_introducer = '[';
constexpr char ss3_introducer = 'O';
// Longer than any key's sequence; what grows beyond it is not a key and is dropped.
constexpr std::size_t max_sequence = 16;

bool is_final_byte(char c) {
    return c >= '@' && c <= '~';
}

KeyEvent key_of(std::uint16_t word) {
    return {KeyEvent::Kind::word, word};
}

// The key a cursor-style final byte names (the same in CSI and SS3 form).
int cursor_final(char final) {
    switch (final) {
        case 'A':
            return extended(scan::up);
        case 'B':
            return extended(scan::down);
        case 'C':
            return extended(scan::right);
        case 'D':
            return extended(scan::left);
        case 'H':
            return extended(scan::home);
        case 'F':
            return extended(scan::end);
        default:
            return -1;
    }
}

// "ESC [ n ~" as xterm, rxvt and the Linux console number their editing and function keys.
int tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return extended(scan::home);
        case 2:
            return extended(scan::ins);
        case 3:
            return extended(scan::del);
        case 4:
        case 8:
            return extended(scan::end);
        case 5:
            return extended(scan::pgup);
        case 6:
            return extended(scan::pgdn);
        case 23:
            return extended(scan::f11);
        case 24:
            return extended(scan::f12);
        default:
            break;
    }
    if (n >= 11 && n <= 15) {
        return function_key(n - 10);  // F1..F5
    }
    if (n >= 17 && n <= 21) {
        return function_key(n - 11);  // F6..F10
    }
    return -1;
}

// The key of a CSI sequence "ESC [ params final"; modifiers (";5" ...) are ignored.
int csi_key(const std::string& params, char final) {
    if (final == '~') {
        return tilde_key(std::atoi(params.c_str()));
    }
    if (final == 'Z') {
        return extended(scan::tab);  // Shift-Tab
    }
    if (params == "[" && final >= 'A' && final <= 'E') {
        return function_key(final - 'A' + 1);  // the Linux console's F1..F5
    }
    return cursor_final(final);
}

int ss3_key(char final) {
    if (final >= 'P' && final <= 'S') {
        return function_key(final - 'P' + 1);
    }
    if (final == 'M') {
        return key::enter;  // keypad Enter in application mode
    }
    return cursor_final(final);
}

}  // namespace

void KeyDecoder::feed(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (held_.empty()) {
        if (byte == ascii::esc) {
            held_.push_back(static_cast<char>(byte));
        } else {
            decode_plain(byte, out);
        }
        return;
    }
    if (held_.size() == 1) {
        // What follows ESC decides: a sequence introducer, Alt with a key, or a new key.
        if (byte == csi_introducer || byte == ss3_introducer) {
            held_.push_back(static_cast<char>(byte));
            return;
        }
        held_.clear();
        if (const auto alt = alt_word(byte)) {
            out.push_back(key_of(*alt));
            return;
        }
        out.push_back(key_of(key::esc));
        feed(byte, out);
        return;
    }
    if (byte == ascii::esc) {
        // A new sequence starts inside an unfinished one: the unfinished one is dropped.
        held_.assign(1, static_cast<char>(byte));
        return;
    }
    held_.push_back(static_cast<char>(byte));
    if (sequence_complete()) {
        finish_sequence(out);
    } else if (held_.size() >= max_sequence) {
        held_.clear();
    }
}

bool KeyDecoder::sequence_complete() const {
    const char last = held_.back();
    if (held_[1] == ss3_introducer) {
        return is_final_byte(last);
    }
    // CSI: the Linux console's "ESC [ [" takes one more byte.
    if (held_.size() == 3 && last == '[') {
        return false;
    }
    return held_.size() > 2 && is_final_byte(last);
}

void KeyDecoder::finish_sequence(std::vector<KeyEvent>& out) {
    const char final = held_.back();
    const int word = held_[1] == ss3_introducer ? ss3_key(final)
                                                : csi_key(held_.substr(2, held_.size() - 3), final);
    held_.clear();
    if (word >= 0) {
        out.push_back(key_of(static_cast<std::uint16_t>(word)));
    }
    // Anything else (a key we do not know, a terminal report) has no BIOS word: dropped.
}

void KeyDecoder::flush(std::vector<KeyEvent>& out) {
    if (held_.empty()) {
        return;
    }
    const std::string rest = held_.substr(1);
    held_.clear();
    out.push_back(key_of(key::esc));
    for (char c : rest) {
        feed(static_cast<std::uint8_t>(c), out);
    }
}

void KeyDecoder::decode_plain(std::uint8_t byte, std::vector<KeyEvent>& out) {
    switch (byte) {
        case ascii::etx:
            out.push_back({KeyEvent::Kind::ctrl_break, 0});
            return;
        case ascii::cr:
        case ascii::lf:
            out.push_back(key_of(key::enter));
            return;
        case ascii::bs:
        case ascii::del:
            out.push_back(key_of(key::backspace));
            return;
        default:
            break;
    }
    // Bytes above 127 (UTF-8 text) have no key on the PC keyboard: dropped.
    if (const auto word = word_for_ascii(byte)) {
        out.push_back(key_of(*word));
    }
}

}  // namespace host
