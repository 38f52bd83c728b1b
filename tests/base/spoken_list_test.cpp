/*
 * Checks how words are joined into running text, from an empty list to four words, with the
 * caller's joining word.
 */
#include "base/spoken_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(SpokenList, CommasBetweenTheWordsAndTheJoinerBeforeTheLast) {
    struct Case {
        std::vector<std::string> words;
        const char* joiner;
        const char* text;
    };
    const Case cases[] = {
        {{}, "and", ""},
        {{"a"}, "and", "a"},
        {{"a", "b"}, "or", "a or b"},
        {{"a", "b", "c"}, "and", "a, b and c"},
        {{"1", "2", "3", "4"}, "or", "1, 2, 3 or 4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::spoken_list(c.words, c.joiner), c.text);
    }
    // The function also accepts a vector of string views, not just one of strings.
    const std::vector<std::string_view> views = {"real", "virtual"};
    EXPECT_EQ(base::spoken_list(views, "or"), "real or virtual");
}

}  // namespace
