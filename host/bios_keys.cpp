/*
 * Finds the 16-bit key word, a scan code together with a character, for an ASCII character, for
 * Alt with a character, or for a key given by name. The first two draw their scan codes largely
 * from one table of the US layout, while names have a table of their own plus a rule for the
 * function keys. Input without a key gives nullopt. The tables are constant, so calls may come in
 * any order.
 */
#include "host/bios_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace host {
namespace {

// One key of the US layout: the character without and with Shift, and its scan code.
struct KeyCap {
    char plain;
    char shifted;
    std::uint8_t scan;
};

// The 47 keys with two characters and the space bar cover all 95 printable ASCII characters.
// Callers dereference the lookup's result without a test and rely on this, so no entry may be
// dropped.
constexpr std::array<KeyCap, 48> key_caps{{
    {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04},  {'4', '$', 0x05},
    {'5', '%', 0x06},  {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09},
    {'9', '(', 0x0A},  {'0', ')', 0x0B}, {'-', '_', 0x0C},  {'=', '+', 0x0D},
    {'q', 'Q', 0x10},  {'w', 'W', 0x11}, {'e', 'E', 0x12},  {'r', 'R', 0x13},
    {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16},  {'i', 'I', 0x17},
    {'o', 'O', 0x18},  {'p', 'P', 0x19}, {'[', '{', 0x1A},  {']', '}', 0x1B},
    {'a', 'A', 0x1E},  {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21},
    {'g', 'G', 0x22},  {'h', 'H', 0x23}, {'j', 'J', 0x24},  {'k', 'K', 0x25},
    {'l', 'L', 0x26},  {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
    {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D},  {'c', 'C', 0x2E},
    {'v', 'V', 0x2F},  {'b', 'B', 0x30}, {'n', 'N', 0x31},  {'m', 'M', 0x32},
    {',', '<', 0x33},  {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', scan::space},
}};

// Tells the key, not the shift state: 'a' and 'A' both give 1Eh. The difference survives only in
// the character that the caller puts beside the scan code.
std::optional<std::uint8_t> scan_of_printable(char c) {
    const auto* found = std::find_if(key_caps.begin(), key_caps.end(), [c](const KeyCap& cap) {
        return cap.plain == c || cap.shifted == c;
    });
    if (found == key_caps.end()) {
        return std::nullopt;
    }
    return found->scan;
}

// Control codes 1Ch..1Fh come from Ctrl with these keys.
constexpr std::array<char, 4> ctrl_symbol_keys{'\\', ']', '6', '-'};
// The code that belongs to the first of ctrl_symbol_keys; the others follow in order, so the array
// must stay sorted by code.
constexpr std::uint8_t first_ctrl_symbol = 0x1C;
constexpr std::uint8_t ctrl_2_scan = 0x03;  // Ctrl-2 gives the NUL character

// The switch has to come before the letter range: backspace, tab, LF and CR (8, 9, 10, 13) also
// lie within 1 to 26 and would otherwise come out as Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M.
std::optional<std::uint16_t> word_for_control(std::uint8_t c) {
    switch (c) {
        case ascii::bs:
            return key::backspace;
        case ascii::ht:
            return key::tab;
        case ascii::cr:
            return key::enter;
        case ascii::lf:
            return bios_word(scan::enter, c);  // Ctrl-Enter
        case ascii::esc:
            return key::esc;
        case ascii::del:
            return bios_word(scan::backspace, c);  // Ctrl-Backspace
        case ascii::nul:
            return bios_word(ctrl_2_scan, ascii::nul);
        default:
            break;
    }
    // For 3, 'a' + 2 is 'c', so the word pairs scan code 2Eh with character 03h.
    if (c >= 1 && c <= 26) {
        // Ctrl with a letter gives the letter's position in the alphabet.
        return bios_word(*scan_of_printable(static_cast<char>('a' + c - 1)), c);
    }
    // The array's size sets the upper bound, so the index stays within it. 1Eh gives index 2, the
    // '6' key, scan code 07h.
    if (c >= first_ctrl_symbol && c < first_ctrl_symbol + ctrl_symbol_keys.size()) {
        return bios_word(*scan_of_printable(ctrl_symbol_keys[c - first_ctrl_symbol]), c);
    }
    return std::nullopt;
}

struct NamedKey {
    // Must be in lower case, as named_key lowers only the name it is asked for.
    const char* name;
    std::uint16_t word;
};

constexpr std::array<NamedKey, 15> named_keys{{
    {"enter", key::enter},
    {"esc", key::esc},
    {"space", key::space},
    {"tab", key::tab},
    {"backspace", key::backspace},
    {"up", extended(scan::up)},
    {"down", extended(scan::down)},
    {"left", extended(scan::left)},
    {"right", extended(scan::right)},
    {"home", extended(scan::home)},
    {"end", extended(scan::end)},
    {"pgup", extended(scan::pgup)},
    {"pgdn", extended(scan::pgdn)},
    {"ins", extended(scan::ins)},
    {"del", extended(scan::del)},
}};

}  // namespace

// DEL is sent with the control codes although it lies above the printable ones. What passes both
// tests is a character that key_caps holds, so the last lookup succeeds.
std::optional<std::uint16_t> word_for_ascii(std::uint8_t character) {
    if (character < ascii::first_printable || character == ascii::del) {
        return word_for_control(character);
    }
    if (character > ascii::del) {
        return std::nullopt;
    }
    return bios_word(*scan_of_printable(static_cast<char>(character)), character);
}

// The word carries no character, so 'a' and 'A' give the same one. Punctuation and other
// characters have no word here.
std::optional<std::uint16_t> alt_word(std::uint8_t character) {
    if (std::isalpha(character)) {
        return extended(*scan_of_printable(static_cast<char>(std::tolower(character))));
    }
    if (character >= '1' && character <= '9') {
        return extended(static_cast<std::uint8_t>(scan::alt_1 + (character - '1')));
    }
    // Zero sits after 9 on the top row, so it takes the tenth code, not the one before '1'.
    if (character == '0') {
        return extended(scan::alt_1 + 9);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> named_key(std::string_view name) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto* found = std::find_if(named_keys.begin(), named_keys.end(),
                                     [&](const NamedKey& k) { return lower == k.name; });
    if (found != named_keys.end()) {
        return found->word;
    }
    // A lone "f" is too short and falls through to nullopt. "F7" becomes "f7" and yields function
    // key 7, while "f0", "f01" and "f11" are refused, since only "10" or a single digit from 1 to
    // 9 passes.
    if (lower.size() >= 2 && lower[0] == 'f') {
        const std::string digits = lower.substr(1);
        if (digits == "10") {
            return function_key(10);
        }
        if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9') {
            return function_key(digits[0] - '0');
        }
    }
    return std::nullopt;
}

// The views point at string literals and stay valid after the call.
std::vector<std::string_view> key_names() {
    std::vector<std::string_view> names;
    names.reserve(named_keys.size() + 2);
    for (const NamedKey& key : named_keys) {
        names.emplace_back(key.name);
    }
    // Only the two ends of the function key range are listed; named_key takes f2 to f9 as well.
    // The 2 in reserve stands for these.
    names.insert(names.end(), {"f1", "f10"});
    return names;
}

}  // namespace host
