// What a run does with the files it is asked to write, when something else stands at their
// paths: a result is never written over anything but a regular file of this user's, an
// earlier result never outlives the run that replaces it, and in a folder that other users
// can write to, a planted link is never followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/outcome.h"
#include "support/run_program.h"

namespace {

using test_support::RunResult;
using test_support::TempDir;

// A user other than this one, for a file planted by someone else.
constexpr uid_t another_user = 65534;

RunResult run_with(const std::vector<std::string>& extra) {
    std::vector<std::string> words = {"--clock=virtual", "--com1=sim", "--yes"};
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back("1");
    return test_support::run_trellmod(words);
}

bool is_regular(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(ResultPath, AnythingButARegularFileOfThisUsersIsRefusedBeforeTheBanner) {
    struct Case {
        const char* what;
        // Plants the thing at path; false when this machine cannot (the case is skipped).
        std::function<bool(const TempDir&, const std::string& path)> plant;
        // Whether the thing is as it was after the refusal.
        std::function<bool(const TempDir&, const std::string& path)> left_alone;
    };
    const std::vector<Case> cases = {
        {"a FIFO",
         [](const TempDir&, const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         [](const TempDir&, const std::string& p) {
             struct stat info {};
             return lstat(p.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
         }},
        {"a link to this user's file",
         [](const TempDir& d, const std::string& p) {
             d.write_file("mine.txt", "keep me\n");
             return symlink((d.path() + "/mine.txt").c_str(), p.c_str()) == 0;
         },
         [](const TempDir& d, const std::string&) {
             return test_support::read_file(d.path() + "/mine.txt") == "keep me\n";
         }},
        {"a link to a device",
         [](const TempDir&, const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; },
         [](const TempDir&, const std::string&) {
             struct stat info {};
             return stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode);
         }},
        {"a folder",
         [](const TempDir&, const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
         [](const TempDir&, const std::string& p) {
             struct stat info {};
             return lstat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
         }},
        {"another user's file",
         [](const TempDir& d, const std::string& p) {
             d.write_file("r.json", "{\"outcome\": \"success\"}\n");
             return chown(p.c_str(), another_user, another_user) == 0;
         },
         [](const TempDir&, const std::string& p) {
             return test_support::read_file(p) == "{\"outcome\": \"success\"}\n";
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.path() + "/r.json";
        if (!c.plant(dir, path)) {
            std::cout << "skipped: this machine cannot plant " << c.what << "\n";
            continue;
        }
        const RunResult r = run_with({"--result=" + path});
        EXPECT_EQ(r.exit_code, host::exit_bad_option) << c.what << ": " << r.stderr_text;
        EXPECT_EQ(r.stdout_text, "") << c.what << ": the program ran";
        EXPECT_NE(r.stderr_text.find(path), std::string::npos) << c.what << ": " << r.stderr_text;
        EXPECT_TRUE(c.left_alone(dir, path)) << c.what << " was changed";
    }
    // The device itself, as root would name it.
    const RunResult r = run_with({"--result=/dev/null"});
    EXPECT_EQ(r.exit_code, host::exit_bad_option) << r.stderr_text;
    struct stat info {};
    EXPECT_TRUE(stat("/dev/null", &info) == 0 && S_ISCHR(info.st_mode));
}

// On a full disk the result cannot be written: the run says so, ends with its own exit code,
// and no earlier result is left to be read as this run's. The disk is a small tmpfs in a
// mount namespace of the test's own, which needs root.
TEST(ResultPath, AResultThatCannotBeWrittenEndsTheRunWithItsCodeAndLeavesNoEarlierOne) {
    TempDir dir;
    const std::string trellmod = test_support::built_program("trellmod");
    const std::string script =
        "mount -t tmpfs -o size=8k tmpfs \"$1\" || exit 77\n"
        // The earlier result has a second name, so that removing it frees no room.
        "printf '{\"outcome\": \"success\"}\\n' >\"$1/earlier\"\n"
        "ln \"$1/earlier\" \"$1/r.json\"\n"
        "head -c 65536 /dev/zero >\"$1/filler\" 2>/dev/null\n"
        "\"$2\" --clock=virtual --com1=sim --yes --result=\"$1/r.json\" 1 >/dev/null\n"
        "code=$?\n"
        "if [ -e \"$1/r.json\" ]; then echo left; fi\n"
        "exit $code\n";
    const RunResult r = test_support::run_program(
        "/usr/bin/unshare",
        {"--mount", "--propagation", "private", "sh", "-c", script, "sh", dir.path(), trellmod});
    if (r.exit_code == 77 || r.stderr_text.rfind("unshare:", 0) == 0) {
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root): "
                     << r.stderr_text;
    }
    EXPECT_EQ(r.exit_code, host::exit_result_not_written) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("--result"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "") << "an earlier result was left";
}

// In a folder anyone can write to, a link planted at the trace's, the screen dump's or the
// result's path is refused, and the file it points at stays as it was; in the user's own
// folder a link is followed, as the user may have made it on purpose.
TEST(OutputFiles, LinksPlantedInASharedFolderAreNotFollowed) {
    TempDir dir;
    const std::string shared = dir.path() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string target = dir.write_file("precious.txt", "keep me\n");
    for (const char* option : {"--trace=", "--screen-dump="}) {
        const std::string planted = shared + "/out";
        ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
        const RunResult r = run_with({option + planted});
        EXPECT_EQ(r.exit_code, host::exit_bad_option) << option << ": " << r.stderr_text;
        EXPECT_NE(r.stderr_text.find("symbolic link"), std::string::npos) << r.stderr_text;
        EXPECT_EQ(test_support::read_file(target), "keep me\n") << option << " followed the link";
        ASSERT_EQ(unlink(planted.c_str()), 0);
    }
    const std::string fifo = shared + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const RunResult blocked = run_with({"--trace=" + fifo});
    EXPECT_EQ(blocked.exit_code, host::exit_bad_option) << blocked.stderr_text;
    EXPECT_FALSE(blocked.timed_out) << "a FIFO blocked the run";

    const std::string own_link = dir.path() + "/latest.trace";
    const std::string own_target = dir.path() + "/run.trace";
    ASSERT_EQ(symlink(own_target.c_str(), own_link.c_str()), 0);
    const RunResult followed = run_with({"--trace=" + own_link});
    EXPECT_EQ(followed.exit_code, 0) << followed.stderr_text;
    EXPECT_TRUE(is_regular(own_target)) << "the user's own link was not followed";
}

}  // namespace
