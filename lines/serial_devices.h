// The serial devices this machine has, as --list shows them: the stable names under
// /dev/serial/by-id and what they point at, the PC's own ports (ttyS*) that have a UART behind
// them, USB serial adapters (ttyUSB*) and USB modems (ttyACM*), each with who uses it now.
// Nothing is opened: opening a tty raises DTR, which may hang up or reset a modem, so the UART
// type comes from sysfs and the user from the lock files and the flocks.
#pragma once

#include <string>
#include <vector>

namespace lines {

// Where the devices are looked for; the tests give a tree of their own.
struct DeviceRoots {
    std::string dev = "/dev";
    std::string tty_class = "/sys/class/tty";
};

struct SerialDevice {
    std::string path;    // /dev/ttyUSB0, or a by-id name
    std::string target;  // a by-id name's device; empty for a device itself
    std::string kind;    // "16550A UART", "USB serial adapter", "USB modem (CDC ACM)"
    std::string user;    // device_holder()'s words, or empty when free
};

// The devices, the PC's ports first, then USB adapters and modems, then the by-id names, each
// group in name order.
std::vector<SerialDevice> list_serial_devices(const DeviceRoots& roots = {});

// The list as text, a device a line, or a line that says there are none.
std::string serial_devices_text(const std::vector<SerialDevice>& devices);

}  // namespace lines
