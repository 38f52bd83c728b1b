/*
 * Finds the candidates closest to a mistyped word and words them as a suggestion. did_you_mean()
 * calls nearest_words(), which measures candidates with edit_distance() and keeps those that tie
 * for the smallest distance, each within the allowance its own length gives. The views returned
 * point into the candidates' text, which must outlive them.
 */
#include "base/near_miss.h"

#include <algorithm>
#include <cctype>

#include "base/spoken_list.h"

namespace base {
namespace {

// A word this many letters long may be one edit off; every further this many letters allow
// one edit more. "sim" may be one off, "virtual" two, "sim:reject" three.
constexpr std::size_t letters_per_edit = 3;

char lower(char c) {
    // tolower() takes only unsigned char values or EOF, and a plain char may be negative.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::size_t edits_allowed(std::string_view candidate) {
    return std::max<std::size_t>(1, candidate.size() / letters_per_edit);
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the distance table: the one before the previous is what a swap of two
    // neighbours looks back to.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // Making the first j letters of b out of nothing takes j additions.
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // For "vritual" and "virtual" this applies at i = 3, j = 3: before[1] is 0, so the
            // swap costs 1 where two changes would cost 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // The two swaps move each row back one place; the oldest becomes current, to be
        // overwritten.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::vector<std::string_view> nearest_words(std::string_view typed,
                                            std::span<const std::string_view> candidates) {
    std::vector<std::string_view> nearest;
    std::size_t best = 0;
    for (std::string_view candidate : candidates) {
        const std::size_t distance = edit_distance(typed, candidate);
        // A word typed exactly needs no suggestion; "SIM" for "sim" is also at distance 0 but
        // differs in case, so it can still get one.
        if (distance == 0 && typed == candidate) {
            return {};
        }
        if (distance > edits_allowed(candidate)) {
            continue;
        }
        if (nearest.empty() || distance < best) {
            nearest.assign({candidate});
            best = distance;
        } else if (distance == best &&
                   std::find(nearest.begin(), nearest.end(), candidate) == nearest.end()) {
            nearest.push_back(candidate);
        }
    }
    return nearest;
}

std::string did_you_mean(std::string_view typed, std::span<const std::string_view> candidates,
                         std::string_view prefix, std::string_view suffix) {
    const std::vector<std::string_view> nearest = nearest_words(typed, candidates);
    if (nearest.empty()) {
        return {};
    }
    std::vector<std::string> shown;
    shown.reserve(nearest.size());
    for (std::string_view word : nearest) {
        shown.push_back(std::string(prefix) + std::string(word) + std::string(suffix));
    }
    return "; did you mean " + spoken_list(shown, "or") + "?";
}

}  // namespace base
