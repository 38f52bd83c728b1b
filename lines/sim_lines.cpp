#include "lines/sim_lines.h"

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

constexpr const char script_prefix[] = "sim:script=";

}  // namespace

std::unique_ptr<LineBackend> make_sim_line(const std::string& value, std::string& error) {
    error.clear();
    for (const NamedProfile& named : modem_profiles) {
        if (value == named.name) {
            return std::make_unique<SimModem>(named.profile);
        }
    }
    const std::string prefix = script_prefix;
    if (value.compare(0, prefix.size(), prefix) == 0) {
        const std::string path = value.substr(prefix.size());
        if (path.empty()) {
            error = "\"" + value + "\" names no script file: give sim:script=FILE";
            return nullptr;
        }
        return ScriptLine::load(path, error);
    }
    error = "unknown simulated line \"" + value +
            "\": use sim, sim:v250, sim:reject, sim:silent, sim:ring or sim:script=FILE";
    return nullptr;
}

}  // namespace lines
