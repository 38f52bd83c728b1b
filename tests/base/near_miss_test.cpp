/*
 * Drives the two near-miss functions through tables of cases. One counts the edits between two
 * words; the other uses such nearness to name the closest candidates in a ready-made phrase, or
 * gives an empty string when none is close enough.
 */
#include "base/near_miss.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// A swap of neighbours is one edit, so "vritual" is 1 from "virtual". But "ca" to "abc" is 3, not
// 2: a swapped pair may not have a letter put between its halves afterwards.
TEST(NearMiss, CountsAddedLeftOutChangedAndSwappedLettersCaseAside) {
    const struct {
        std::string_view a;
        std::string_view b;
        std::size_t edits;
    } cases[] = {
        {"sim", "sim", 0}, {"SIM", "sim", 0},           {"simm", "sim", 1},       {"sm", "sim", 1},
        {"sin", "sim", 1}, {"vritual", "virtual", 1},   {"ism", "sim", 1},        {"", "sim", 3},
        {"tcp", "", 3},    {"desqveiw", "desqview", 1}, {"kitten", "sitting", 3}, {"ca", "abc", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::edit_distance(c.a, c.b), c.edits) << c.a << " / " << c.b;
        // The count must be the same in both directions.
        EXPECT_EQ(base::edit_distance(c.b, c.a), c.edits) << c.b << " / " << c.a;
    }
}

// "SIM" gets a suggestion although it is 0 edits from "sim": only an exactly equal word, case
// included, silences the hint.
TEST(NearMiss, SuggestsTheNearestWordsOnlyWhenNearEnough) {
    const std::vector<std::string_view> lines = {"sim", "sim:v250", "sim:reject", "none"};
    const std::vector<std::string_view> options = {"keys", "com1", "com2", "clock", "result"};
    const struct {
        std::string_view typed;
        const std::vector<std::string_view>& candidates;
        std::string said;
    } cases[] = {
        {"simm", lines, "; did you mean sim?"},
        {"SIM", lines, "; did you mean sim?"},
        {"sim:v25", lines, "; did you mean sim:v250?"},
        {"sim:rejct", lines, "; did you mean sim:reject?"},
        {"nnoe", lines, "; did you mean none?"},
        // A short word may be one letter off, a longer one more.
        {"si", lines, "; did you mean sim?"},
        {"sx", lines, ""},
        {"sim:rjct", lines, "; did you mean sim:reject?"},
        {"sim:xxxxxx", lines, ""},
        // The word itself, or nothing near, is no near miss.
        {"sim", lines, ""},
        {"modem", lines, ""},
        {"", lines, ""},
        // Equally near words are all named.
        {"com3", options, "; did you mean com1 or com2?"},
        {"keyz", options, "; did you mean keys?"},
        {"resutl", options, "; did you mean result?"},
        {"bogus", options, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::did_you_mean(c.typed, c.candidates), c.said) << c.typed;
    }
    // The prefix and suffix are put around the named word and do not count as edits.
    EXPECT_EQ(base::did_you_mean("keyz", options, "--", "=q"), "; did you mean --keys=q?");
}

}  // namespace
