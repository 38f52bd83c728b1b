#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "é" is two bytes, "␍" three, "😀" four; "\x80" alone is a stray continuation byte and "\xC3"
// alone a lead byte whose character never comes.
TEST(Utf8Text, CountsAndCutsWholeCharactersOfEveryLength) {
    const struct {
        std::string text;
        std::size_t characters;
        std::size_t cut_to;
        std::string cut;
    } cases[] = {
        {"", 0, 0, ""},
        {"", 0, 3, ""},
        {"AT&F", 4, 0, ""},
        {"AT&F", 4, 2, "AT"},
        {"AT&F", 4, 4, "AT&F"},
        {"AT&F", 4, 9, "AT&F"},
        {"caf\xC3\xA9!", 5, 3, "caf"},
        {"caf\xC3\xA9!", 5, 4, "caf\xC3\xA9"},
        {"\xE2\x90\x8D\xE2\x90\x8A", 2, 1, "\xE2\x90\x8D"},
        {"a\xF0\x9F\x98\x80z", 3, 2, "a\xF0\x9F\x98\x80"},
        {"a\xF0\x9F\x98\x80z", 3, 1, "a"},
        {"\x80\x80x", 1, 0, "\x80\x80"},
        {"\x80\x80xy", 2, 1, "\x80\x80x"},
        {"\xC3x", 2, 1, "\xC3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::utf8_characters(c.text), c.characters) << c.text;
        EXPECT_EQ(base::cut_utf8(c.text, c.cut_to), c.cut) << c.text << " to " << c.cut_to;
    }
}

}  // namespace
