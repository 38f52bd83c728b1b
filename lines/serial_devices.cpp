/*
 * Finds serial ports by the names in the device directory and lays them out as text.
 * list_serial_devices goes through the name families in table order, asks sysfs for the UART type
 * where a family has no fixed kind, and then adds the by-id links with what they resolve to. Each
 * entry also gets its user from device_holder. serial_devices_text needs just the finished list
 * and looks nothing up itself.
 */
#include "lines/serial_devices.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "lines/uucp_lock.h"

namespace lines {
namespace {

// The UART types sysfs gives for a port (the kernel's serial-core port types); 0 is no UART.
struct UartType {
    int number;
    const char* name;
};
constexpr int no_uart = 0;
constexpr UartType uart_types[] = {
    {1, "8250"},  {2, "16450"}, {3, "16550"},   {4, "16550A"}, {6, "16650"},  {7, "16650V2"},
    {8, "16750"}, {9, "16850"}, {10, "16C950"}, {11, "16654"}, {12, "16850"},
};

struct Family {
    std::string_view prefix;  // the name's beginning below /dev
    const char* kind;         // nullptr: the UART's own type
};
constexpr Family families[] = {
    {"ttyS", nullptr},
    {"ttyUSB", "USB serial adapter"},
    {"ttyACM", "USB modem (CDC ACM)"},
};

// A directory that is missing or cannot be opened gives an empty list, so a machine without by-id
// names is no error. The names are sorted because readdir promises no order.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The port's UART type from sysfs, "16550A UART"; empty for a port with no UART behind it.
std::string uart_kind(const DeviceRoots& roots, const std::string& name) {
    std::ifstream file(roots.tty_class + "/" + name + "/type");
    int type = no_uart;
    // A type file that is missing or holds no number counts as no UART, and the caller then leaves
    // the port out.
    if (!(file >> type) || type == no_uart) {
        return {};
    }
    for (const UartType& known : uart_types) {
        if (known.number == type) {
            return std::string(known.name) + " UART";
        }
    }
    return "UART of type " + std::to_string(type);
}

}  // namespace

std::vector<SerialDevice> list_serial_devices(const DeviceRoots& roots) {
    std::vector<SerialDevice> devices;
    std::vector<std::string> in_dev = names_in(roots.dev);
    // A family's ports in their numbers' order: ttyS2 before ttyS10.
    std::stable_sort(in_dev.begin(), in_dev.end(), [](const std::string& a, const std::string& b) {
        // Comparing lengths alone is enough because names_in sorted the names and a stable sort
        // keeps that order among equal lengths. ttyS10 has six characters and so comes after ttyS2
        // and ttyS9, which have five.
        return a.size() < b.size();
    });
    for (const Family& family : families) {
        for (const std::string& name : in_dev) {
            if (!name.starts_with(family.prefix) || name.size() == family.prefix.size()) {
                continue;
            }
            const std::string kind = family.kind != nullptr ? family.kind : uart_kind(roots, name);
            if (kind.empty()) {
                continue;
            }
            std::string path = roots.dev;
            path.append("/").append(name);
            devices.push_back({path, "", kind, device_holder(path)});
        }
    }
    const std::string by_id = roots.dev + "/serial/by-id";
    for (const std::string& name : names_in(by_id)) {
        std::string path = by_id;
        path.append("/").append(name);
        char resolved[PATH_MAX];
        // A link that leads nowhere stays in the list as "(nothing)". Its target must not be
        // empty, since serial_devices_text takes an empty target for a device itself and would
        // print its empty kind.
        const std::string target = ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
        devices.push_back({path, target.empty() ? "(nothing)" : target, "", device_holder(path)});
    }
    return devices;
}

std::string serial_devices_text(const std::vector<SerialDevice>& devices) {
    if (devices.empty()) {
        return "no serial devices found (ttyS* with a UART, ttyUSB*, ttyACM*, /dev/serial/by-id)\n";
    }
    std::size_t width = 0;
    for (const SerialDevice& device : devices) {
        width = std::max(width, device.path.size());
    }
    std::string text;
    for (const SerialDevice& device : devices) {
        // Pads to the longest path plus two, so the count never falls below 2. With /dev/ttyS0 and
        // /dev/ttyUSB0 the width is 12, and the paths get 4 and 2 spaces.
        std::string row = device.path + std::string(width + 2 - device.path.size(), ' ');
        row += device.target.empty() ? device.kind : "-> " + device.target;
        row += ", " + (device.user.empty() ? std::string("free") : device.user);
        text += row + "\n";
    }
    return text;
}

}  // namespace lines
