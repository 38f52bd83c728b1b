// Counting and cutting UTF-8 text by its characters, for screens and pictures that give every
// character one column. A byte that continues a character (10xxxxxx) counts for none; any
// other byte, a stray or malformed one too, starts a character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The bytes that continue a UTF-8 character are 10xxxxxx.
inline constexpr unsigned char utf8_continuation_mask = 0xC0;
inline constexpr unsigned char utf8_continuation_bits = 0x80;

constexpr bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & utf8_continuation_mask) == utf8_continuation_bits;
}

// The characters of text.
std::size_t utf8_characters(std::string_view text);

// Text cut to its first characters characters, whole: a cut never splits a character.
std::string cut_utf8(std::string text, std::size_t characters);

}  // namespace base
