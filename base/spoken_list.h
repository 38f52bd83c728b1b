// Words listed as a sentence lists them: "a, b and c", "x, y or z".
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace base {

// The words (strings or string views) separated by commas, the last two by last_joiner
// ("and", "or") instead.
template <typename Words>
std::string spoken_list(const Words& words, std::string_view last_joiner) {
    const std::size_t count = std::size(words);
    std::string text;
    std::size_t index = 0;
    for (const auto& word : words) {
        if (index > 0) {
            if (index + 1 == count) {
                text.append(" ").append(last_joiner).append(" ");
            } else {
                text += ", ";
            }
        }
        text += word;
        ++index;
    }
    return text;
}

}  // namespace base
