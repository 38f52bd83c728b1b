// The shape both programs give their command-line options: one table, one row an option, with
// its name, whether it takes a value, what it sets and what --help says of it. getopt_long's
// table and the help's option list are made from the rows, so an option is written once.
#pragma once

#include <getopt.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace host {

// The value an option was given, with the option's name for the messages about it.
struct OptionValue {
    const std::string& text;  // empty for an option that takes no value
    std::string option;       // "--NAME"

    // The failure for a value the option cannot take: "bad value "V" for --NAME (expected)",
    // with the nearest of the words it takes, if any is near ("; did you mean virtual?").
    base::Failure bad(const std::string& expected,
                      std::span<const std::string_view> words = {}) const;
};

// A value given as a word of its own that begins with "--" ("--result --clock=virtual") is
// almost always a value left out, with the next option read in its place: it is refused,
// unless it was given in the option's own word ("--result=--odd-name"). value is getopt's
// optarg, word the command-line word it was read from.
base::Status check_value_word(const char* value, const char* word, std::string_view option);

template <typename Options>
struct OptionRow {
    const char* name;  // the long name, without its "--"
    char letter;       // the short form's letter ("-h"); 0: none
    bool takes_value;
    // Sets what the option stands for in the options; a failure says what is wrong.
    base::Status (*apply)(const OptionValue& value, Options& options);
    // The help's left column, such as "--keys=LIST" or "-h, --help"; empty: left out of the
    // help (an option for the program's own use).
    std::string_view shown;
    // What the help says of it, lines separated by '\n'.
    std::string_view help;
};

// The apply of an option that only switches something on: flag becomes true.
template <typename Options, bool Options::*flag>
base::Status set_flag(const OptionValue& /*value*/, Options& options) {
    options.*flag = true;
    return {};
}

// getopt_long's val for the row at index (its letter, when it has one); a value past every
// character, so it is told apart from getopt's '?' and ':'.
constexpr int option_id(std::size_t index, char letter) {
    constexpr int first_long_id = 256;
    return letter != 0 ? letter : first_long_id + static_cast<int>(index);
}

// The help's list of options: each row's left column, and its text aligned beside it (or on
// the lines below, when the column is too wide).
std::string options_help(std::span<const std::string_view> shown,
                         std::span<const std::string_view> help);

template <typename Options>
std::string options_help(std::span<const OptionRow<Options>> rows) {
    std::vector<std::string_view> shown;
    std::vector<std::string_view> help;
    for (const OptionRow<Options>& row : rows) {
        if (!row.shown.empty()) {
            shown.push_back(row.shown);
            help.push_back(row.help);
        }
    }
    return options_help(shown, help);
}

// getopt_long's table for the rows, ended by its empty row.
template <typename Options>
std::vector<option> getopt_table(std::span<const OptionRow<Options>> rows) {
    std::vector<option> table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.push_back({rows[i].name, rows[i].takes_value ? required_argument : no_argument,
                         nullptr, option_id(i, rows[i].letter)});
    }
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// getopt_long's short options: flags (the first characters, such as "+:"), then each row's
// letter.
template <typename Options>
std::string getopt_letters(std::span<const OptionRow<Options>> rows, std::string_view flags) {
    std::string letters(flags);
    for (const OptionRow<Options>& row : rows) {
        if (row.letter != 0) {
            letters += row.letter;
            if (row.takes_value) {
                letters += ':';
            }
        }
    }
    return letters;
}

// The row that getopt_long's val stands for; nullptr for none.
template <typename Options>
const OptionRow<Options>* row_of_id(std::span<const OptionRow<Options>> rows, int id) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (option_id(i, rows[i].letter) == id) {
            return &rows[i];
        }
    }
    return nullptr;
}

}  // namespace host
