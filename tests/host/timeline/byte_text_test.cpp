#include "host/timeline/byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A label that does not fit keeps one character less than the room and ends in "…", so that
// the cut label is as many characters as the room; a cut never splits a character.
TEST(ByteText, FitsALabelToWholeCharactersEndingInAnEllipsisWhenCut) {
    const struct {
        std::string text;
        std::size_t characters;
        std::string fitted;
    } cases[] = {
        {"", 0, ""},
        {"AT&F", 0, ""},
        {"AT&F", 1, "\xE2\x80\xA6"},
        {"AT&F", 3, "AT\xE2\x80\xA6"},
        {"AT&F", 4, "AT&F"},
        {"AT&F", 9, "AT&F"},
        {"AT&F\xE2\x90\x8D", 5, "AT&F\xE2\x90\x8D"},
        {"AT&F\xE2\x90\x8Dx", 5, "AT&F\xE2\x80\xA6"},
        {"a\xE2\x90\x8D\xE2\x90\x8A", 3, "a\xE2\x90\x8D\xE2\x90\x8A"},
        {"a\xE2\x90\x8D\xE2\x90\x8Az", 3, "a\xE2\x90\x8D\xE2\x80\xA6"},
        {"\x80\x80xyz", 2, "\x80\x80x\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeline::fit_characters(c.text, c.characters), c.fitted)
            << c.text << " in " << c.characters;
    }
}

}  // namespace
