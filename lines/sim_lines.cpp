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

MadeLine make_sim_line(const std::string& value) {
    for (const NamedProfile& named : modem_profiles) {
        if (value == named.name) {
            return std::make_unique<SimModem>(named.profile);
        }
    }
    const std::string prefix = script_prefix;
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
    return base::fail("unknown simulated line \"" + value +
                      "\": use sim, sim:v250, sim:reject, sim:silent, sim:ring or sim:script=FILE");
}

}  // namespace lines
