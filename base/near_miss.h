// What a mistyped word most likely meant, for the messages that refuse it: "simm" is one letter
// from "sim", "vritual" two swapped letters from "virtual". A word is near a candidate when a
// few edits (a letter added, left out or changed, or two neighbours swapped) turn one into the
// other, case aside; the longer the word, the more edits it may be off.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The edits between a and b, case aside (optimal string alignment distance).
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidates nearest to typed, all of them when several are equally near; none when typed
// is one of them or none is near enough to be what was meant.
std::vector<std::string_view> nearest_words(std::string_view typed,
                                            std::span<const std::string_view> candidates);

// "; did you mean X?" (or "X or Y?") for the nearest candidates, each shown between prefix
// and suffix ("--" and "": "--keys"; "" and ":h:23": "tcp:h:23"); empty when none is near.
std::string did_you_mean(std::string_view typed, std::span<const std::string_view> candidates,
                         std::string_view prefix = "", std::string_view suffix = "");

}  // namespace base
