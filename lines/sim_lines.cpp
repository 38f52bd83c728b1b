/*
 * Turns an option value into a simulated line: a modem with one of the listed profiles, or a
 * script loaded from a file. make_sim_line tries the profile names first, then the script prefix,
 * and otherwise fails with the valid choices and a near miss. The name lists for messages and
 * completion come from the same table and prefix, so a profile added to the table appears in all
 * of them.
 */
#include "lines/sim_lines.h"

#include "base/near_miss.h"
#include "base/spoken_list.h"
#include "lines/script_line.h"
#include "lines/sim_modem.h"

namespace lines {
namespace {

struct NamedProfile {
    const char* name;
    ModemProfile profile;
};

constexpr NamedProfile modem_profiles[] = {
    {"sim", ModemProfile::standard},      {"sim:v250", ModemProfile::v250},
    {"sim:reject", ModemProfile::reject}, {"sim:silent", ModemProfile::silent},
    {"sim:ring", ModemProfile::ring},
};

// The "=" at the end matters: sim_line_words and sim_line_choices know by it which name takes a
// file.
constexpr const char script_prefix[] = "sim:script=";

}  // namespace

std::vector<std::string> sim_line_names() {
    std::vector<std::string> names;
    for (const NamedProfile& named : modem_profiles) {
        names.emplace_back(named.name);
    }
    names.emplace_back(script_prefix);
    return names;
}

std::vector<std::string_view> sim_line_words() {
    // Static because the returned views point into these strings, which must outlive the call.
    static const std::vector<std::string> names = sim_line_names();
    std::vector<std::string_view> words(names.begin(), names.end());
    for (std::string_view& word : words) {
        if (word.ends_with('=')) {
            word.remove_suffix(1);  // the script's word, without its "=FILE"
        }
    }
    return words;
}

namespace {

// "sim, sim:v250, ... or sim:script=FILE", for the message that refuses another value.
std::string sim_line_choices() {
    std::vector<std::string> names = sim_line_names();
    for (std::string& name : names) {
        name += name.ends_with('=') ? "FILE" : "";
    }
    return base::spoken_list(names, "or");
}

}  // namespace

MadeLine make_sim_line(const std::string& value) {
    for (const NamedProfile& named : modem_profiles) {
        if (value == named.name) {
            return std::make_unique<SimModem>(named.profile);
        }
    }
    const std::string prefix = script_prefix;
    // The prefix must match in full, so "sim:script" without its "=" is refused below as an
    // unknown line.
    if (value.compare(0, prefix.size(), prefix) == 0) {
        const std::string path = value.substr(prefix.size());
        if (path.empty()) {
            return base::fail("\"" + value + "\" names no script file: give sim:script=FILE");
        }
        base::Result<std::unique_ptr<ScriptLine>> script = ScriptLine::load(path);
        if (!script.ok()) {
            return script.failure();
        }
        return std::unique_ptr<base::LineBackend>(script.take());
    }
    // A near miss of "sim:script=FILE" keeps its file: the part from "=" on is no typo.
    const std::size_t equals = value.find('=');
    // Without a "=" the position is npos, and typed is then the whole value. For
    // "sim:scritp=a.txt" typed is "sim:scritp" and file is "=a.txt", so the file's name does not
    // count in the search for the nearest word.
    const std::string_view typed = std::string_view(value).substr(0, equals);
    const std::string_view file =
        equals == std::string::npos ? std::string_view() : std::string_view(value).substr(equals);
    return base::fail("unknown simulated line \"" + value + "\": use " + sim_line_choices() +
                      base::did_you_mean(typed, sim_line_words(), "", file));
}

}  // namespace lines
