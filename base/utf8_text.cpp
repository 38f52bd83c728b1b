/*
 * Counts and cuts UTF-8 by the bytes that start characters.
 */
#include "base/utf8_text.h"

namespace base {

std::size_t utf8_characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += continues_character(c) ? 0 : 1;
    }
    return count;
}

std::string cut_utf8(std::string text, std::size_t characters) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Cutting "aéb" to 2 stops at b, byte 3, where kept is already 2, so é stays whole.
        if (!continues_character(text[at]) && kept++ == characters) {
            text.resize(at);
            break;
        }
    }
    return text;
}

}  // namespace base
