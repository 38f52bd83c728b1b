// Terminals the system itself runs on: the kernel's console, and the lines a login runs on or
// a getty waits on. On many servers and virtual machines the first serial port is one of them,
// and a program that took it for a modem's line would leave the console raw. A line taken by
// default, never named by the user, must not be one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lines {

// Where the kernel lists its consoles, as device names separated by blanks ("tty0 ttyS0").
inline constexpr const char* console_list_path = "/sys/class/tty/console/active";

// What the system uses the device for, as a sentence to end "PATH is ...": the kernel's
// console, or a login's terminal; nothing when it is neither. consoles is the console list's
// text, login_lines the terminals of the logins (names below /dev, such as "ttyS0").
std::optional<std::string> system_use_of(const std::string& device_path, std::string_view consoles,
                                         const std::vector<std::string>& login_lines);

// The same, from this system's console list and its login records.
std::optional<std::string> system_use_of(const std::string& device_path);

}  // namespace lines
