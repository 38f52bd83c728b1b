/*
 * Builds the texts of a table-driven option parser: the refusal of a bad or missing value and the
 * aligned option list of --help; each function works on its arguments alone and keeps no state.
 */
#include "host/option_table.h"

#include "base/near_miss.h"

namespace host {
namespace {

// The help's columns: two spaces, the option, and its text from this column on.
constexpr std::size_t option_indent = 2;
constexpr std::size_t text_column = 23;

}  // namespace

base::Failure OptionValue::bad(const std::string& expected,
                               std::span<const std::string_view> words) const {
    return base::fail("bad value \"" + text + "\" for " + option + " (" + expected + ")" +
                      base::did_you_mean(text, words));
}

base::Status check_value_word(const char* value, const char* word, std::string_view option) {
    const std::string_view text = value != nullptr ? value : "";
    // Pointers are compared, not characters: getopt points optarg at the word itself when the
    // value stood alone, but into its middle after "--result=", which passes. A null value passes
    // too.
    if (value != word || !text.starts_with("--")) {
        return {};
    }
    const std::string named(option);
    return base::fail(named + " needs a value: " + std::string(text) +
                      " is an option; give a value that begins with -- as " + named + "=" +
                      std::string(text));
}

std::string options_help(std::span<const std::string_view> shown,
                         std::span<const std::string_view> help) {
    const std::string indent(text_column, ' ');
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::string row = std::string(option_indent, ' ') + std::string(shown[i]);
        // The text starts beside the option when a blank still fits between them.
        if (row.size() < text_column) {
            // "--keys=LIST" makes a row of 13, so 10 blanks follow; a row of 22 still gets one,
            // and one of 23 goes to the next branch.
            row.append(text_column - row.size(), ' ');
        } else {
            row += "\n" + indent;
        }
        // help must have at least as many entries as shown.
        std::string_view rest = help[i];
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos;
             end = rest.find('\n')) {
            row += std::string(rest.substr(0, end)) + "\n" + indent;
            rest.remove_prefix(end + 1);
        }
        text += row + std::string(rest) + "\n";
    }
    return text;
}

}  // namespace host
