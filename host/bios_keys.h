// The host's way to the BIOS keyboard words of platform/key_words.h: from the characters a US
// keyboard types and from key names. The host turns scripted key names and terminal input
// into these words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_words.h"

namespace host {

// The word a US keyboard gives for an ASCII code (0..127): printable characters with their
// key's scan code (shifted or not), control codes as Ctrl with that key. None above 127.
std::optional<std::uint16_t> word_for_ascii(std::uint8_t character);

// Alt with a letter or a digit, as the BIOS reports it (character 0); none for other keys.
std::optional<std::uint16_t> alt_word(std::uint8_t character);

// The word for a key name: enter, esc, space, tab, backspace, f1..f10, up, down, left, right,
// home, end, pgup, pgdn, ins, del (case does not matter). None for other names.
std::optional<std::uint16_t> named_key(std::string_view name);

// The names named_key takes, in lower case (f1..f10 as "f1" and "f10"), for a message that
// suggests the nearest one to a name it does not take.
std::vector<std::string_view> key_names();

}  // namespace host
