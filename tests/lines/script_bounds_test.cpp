// The line script's bounds. The "after" rules add up their times, and a rule's waits add to
// its time: each sum is held to the limit a single time has, so a rule meant for the far
// future can never wrap round and fire at once. The bytes that sends hold once repeated are
// held to a total, so that a short script cannot ask for gigabytes.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "lines/script_line.h"
#include "support/line_recorder.h"

namespace {

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += line;
    }
    return text;
}

TEST(ScriptTimeBound, AccumulatedTimesPastTheLimitAreRefusedNamingTheLine) {
    struct Case {
        std::string text;
        const char* line;  // the line the message must name
    };
    const Case cases[] = {
        // The first "after" that carries the sum past the limit is the one named.
        {"at 1000000 send \"a\"\nafter 1 send \"b\"\n", "line 2:"},
        {"at 999999.5 send \"a\"\nafter 1.6 send \"b\"\n", "line 2:"},
        {repeated("after 1000000 send \"x\"\n", 2), "line 2:"},
        // Enough of them to wrap a 64-bit nanosecond count if nothing stopped the sum.
        {repeated("after 1000000 send \"x\"\n", 10'000), "line 2:"},
        {"# comment\n\nafter 600000 dcd 1\nafter 600000 dcd 0\n", "line 4:"},
    };
    for (const Case& c : cases) {
        const auto parsed = lines::ScriptLine::parse(c.text, "far.script");
        EXPECT_FALSE(parsed.ok()) << c.text.substr(0, 60);
        const std::string& error = parsed.error();
        EXPECT_EQ(error.rfind(std::string("far.script ") + c.line, 0), 0u) << error;
        EXPECT_NE(error.find("add up to more than 1000000 seconds"), std::string::npos) << error;
    }
}

TEST(ScriptTimeBound, ARulesWaitsPastTheLimitAreRefusedNamingTheLine) {
    struct Case {
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"at 999999 send \"a\" wait 1 wait 1 send \"b\"\n", "line 1:"},
        {"echo\nafter-tx \"x\" wait 1000000 wait 1 send \"b\"\n", "line 2:"},
        {"on-dtr 1 dcd 1 wait 600000 dcd 0 wait 600000 dcd 1\n", "line 1:"},
        // Enough waits on one line to wrap a 64-bit nanosecond count if they were summed.
        {"at 1 send \"a\"" + repeated(" wait 1000000", 10'000) + "\n", "line 1:"},
    };
    for (const Case& c : cases) {
        const auto parsed = lines::ScriptLine::parse(c.text, "far.script");
        EXPECT_FALSE(parsed.ok()) << c.text.substr(0, 60);
        const std::string& error = parsed.error();
        EXPECT_EQ(error.rfind(std::string("far.script ") + c.line, 0), 0u) << error;
        EXPECT_NE(error.find("waits add up to more than 1000000 seconds"), std::string::npos)
            << error;
    }
}

TEST(ScriptTimeBound, SumsUpToTheLimitAreKeptAndPlayAtTheirTime) {
    // 1000000.999999999 s is the largest single time; a rule whose sum of times and waits
    // reaches it exactly is allowed.
    auto parsed = lines::ScriptLine::parse(
        "at 999999 send \"a\"\nafter 1 wait 0.999999999 send \"b\"\n", "edge.script");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto script = parsed.take();

    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc_side;
    script->attach(pc_side, clock);
    const base::Nanos last = 1'000'000 * base::nanos_per_second + 999'999'999;
    clock.advance_to(last - 1);
    EXPECT_EQ(pc_side.received, "a");
    clock.advance_to(last);
    EXPECT_EQ(pc_side.received, "ab");
}

TEST(ScriptSizeBound, SendsPastTheTotalAreRefusedBeforeTheyAreBuilt) {
    struct Case {
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        // 40 bytes a million times over: 40 MB from one action of a 30-byte line.
        {"at 1 send \"" + std::string(40, 'x') + "\" *1000000\n", "line 1:"},
        // Under the total each, over it together, across rules and kinds of rule.
        {"at 1 send \"12345678\" *1000000\nafter-tx \"x\" send \"123456789\" *1000000\n",
         "line 2:"},
        {"on-dtr 1 send \"abcdefgh\" *1000000 send \"abcdefgh\" *1000000 send \"abcdefgh\" "
         "*97152 send \"a\"\n",
         "line 1:"},
    };
    for (const Case& c : cases) {
        const auto parsed = lines::ScriptLine::parse(c.text, "big.script");
        EXPECT_FALSE(parsed.ok()) << c.text.substr(0, 60);
        const std::string& error = parsed.error();
        EXPECT_EQ(error.rfind(std::string("big.script ") + c.line, 0), 0u) << error;
        EXPECT_NE(error.find("sends add up to more than 16777216 bytes"), std::string::npos)
            << error;
    }

    // Exactly the total is kept, and every byte of it is sent.
    auto parsed = lines::ScriptLine::parse(
        "at 0 send \"abcdefgh\" *1000000 send \"abcdefgh\" *1000000 send \"abcdefgh\" *97152\n",
        "edge.script");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto script = parsed.take();
    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc_side;
    script->attach(pc_side, clock);
    clock.advance_to(0);
    EXPECT_EQ(pc_side.received.size(), 16u * 1024 * 1024);
}

}  // namespace
