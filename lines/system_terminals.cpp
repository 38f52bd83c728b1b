#include "lines/system_terminals.h"

#include <utmpx.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lines {
namespace {

// The device's name below /dev ("ttyS0" for /dev/ttyS0 or a link to it).
std::string name_below_dev(const std::string& device_path) {
    std::string path = device_path;
    char resolved[PATH_MAX];
    if (::realpath(device_path.c_str(), resolved) != nullptr) {
        path = resolved;
    }
    constexpr std::string_view dev = "/dev/";
    return path.starts_with(dev) ? path.substr(dev.size()) : path;
}

// The terminals of the login records: a user logged in, a login prompt, a getty started.
std::vector<std::string> login_lines() {
    std::vector<std::string> found;
    setutxent();
    while (const utmpx* entry = getutxent()) {
        if (entry->ut_type == USER_PROCESS || entry->ut_type == LOGIN_PROCESS ||
            entry->ut_type == INIT_PROCESS) {
            found.emplace_back(entry->ut_line, strnlen(entry->ut_line, sizeof entry->ut_line));
        }
    }
    endutxent();
    return found;
}

}  // namespace

std::optional<std::string> system_use_of(const std::string& device_path, std::string_view consoles,
                                         const std::vector<std::string>& login_lines) {
    const std::string name = name_below_dev(device_path);
    std::istringstream listed{std::string(consoles)};
    for (std::string console; listed >> console;) {
        if (console == name) {
            return std::string("the kernel's console (") + console_list_path + ")";
        }
    }
    if (std::find(login_lines.begin(), login_lines.end(), name) != login_lines.end()) {
        return std::string("the terminal of a login (see who -a)");
    }
    return std::nullopt;
}

std::optional<std::string> system_use_of(const std::string& device_path) {
    // The tests name a list of their own, as they name the lock folder.
    const char* test_list = std::getenv("TRELLMOD_CONSOLE_LIST");
    std::ifstream list(test_list != nullptr ? test_list : console_list_path);
    std::stringstream consoles;
    consoles << list.rdbuf();
    return system_use_of(device_path, consoles.str(), login_lines());
}

}  // namespace lines
