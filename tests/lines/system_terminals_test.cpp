// The terminals a port's default device must not be: the kernel's console and a login's line.
#include "lines/system_terminals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/pty.h"
#include "support/run_program.h"

namespace {

TEST(SystemTerminals, TheConsoleAndALoginsLineAreTold) {
    const std::vector<std::string> logins = {"pts/0", "ttyS1"};
    const struct {
        const char* device;
        const char* consoles;
        const char* said;  // nullptr: not the system's
    } cases[] = {
        {"/dev/ttyS0", "tty0 ttyS0\n", "the kernel's console"},
        {"/dev/ttyS0", "ttyS0", "the kernel's console"},
        {"/dev/ttyS0", "tty0\n", nullptr},
        {"/dev/ttyS0", "", nullptr},
        {"/dev/ttyS10", "ttyS1\n", nullptr},  // a name that only begins like the console's
        {"/dev/ttyS1", "tty0\n", "the terminal of a login"},
        {"/dev/pts/0", "", "the terminal of a login"},
        {"/dev/ttyUSB0", "tty0 ttyS0", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> use = lines::system_use_of(c.device, c.consoles, logins);
        if (c.said == nullptr) {
            EXPECT_FALSE(use.has_value()) << c.device << " in '" << c.consoles << "': " << *use;
        } else {
            ASSERT_TRUE(use.has_value()) << c.device << " in '" << c.consoles << "'";
            EXPECT_NE(use->find(c.said), std::string::npos) << *use;
        }
    }
}

// A port's default device that is the console is refused before it is opened, saying how to
// use it on purpose; a device the user names is used as asked, even one the list names (a
// pty here, so that no test touches this machine's own console).
TEST(SystemTerminals, ADefaultDeviceThatIsTheConsoleIsRefusedAndANamedOneIsNot) {
    const test_support::Pty device;
    ASSERT_FALSE(device.path.empty());
    const std::string& pty = device.path;
    test_support::TempDir dir;
    const std::string list = dir.write_file("active", "tty0 ttyS0 " + pty.substr(5) + "\n");
    test_support::RunOptions options;
    options.env = {{"TRELLMOD_CONSOLE_LIST", list}, {"TRELLMOD_LOCK_DIR", dir.path()}};
    const test_support::RunResult by_default =
        test_support::run_trellmod({"--keys=q", "1"}, options);
    EXPECT_EQ(by_default.exit_code, 1) << by_default.stderr_text;
    EXPECT_NE(by_default.stderr_text.find("/dev/ttyS0 is the kernel's console"), std::string::npos)
        << by_default.stderr_text;
    EXPECT_NE(by_default.stderr_text.find("name it: --com1=/dev/ttyS0"), std::string::npos)
        << by_default.stderr_text;
    EXPECT_EQ(by_default.stdout_text.find("TRELLMOD V1.0"), std::string::npos) << "it ran";

    const test_support::RunResult named =
        test_support::run_trellmod({"--keys=q", "--com1=" + pty, "1"}, options);
    EXPECT_EQ(named.exit_code, 14) << named.stderr_text;  // it ran, to Q at its prompt: quit
    EXPECT_EQ(named.stderr_text.find("kernel's console"), std::string::npos) << named.stderr_text;
}

}  // namespace
