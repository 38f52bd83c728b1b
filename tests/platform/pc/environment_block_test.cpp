// The software PC's environment block: as much of the host's environment as DOS holds, whole
// variables only, and the lookup that finds a variable in it.
#include "platform/pc/environment_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/service_numbers.h"
#include "text/command_line.h"

namespace {

// A variable NAME=AAA... whose string (without its NUL) is length bytes long.
std::string variable_of_length(const std::string& name, std::size_t length) {
    return name + "=" + std::string(length - name.size() - 1, 'A');
}

// The block's bytes for these strings, each closed by NUL, closed by a further NUL.
std::string block_of(const std::vector<std::string>& strings) {
    std::string block;
    for (const std::string& s : strings) {
        block += s;
        block += '\0';
    }
    return block + '\0';
}

TEST(EnvironmentBlock, HoldsWholeVariablesUpToDosLimit) {
    // With its NUL and the block's closing NUL, a variable of this length fills the block.
    const std::size_t filling = dos::environment_limit - 2;
    const std::string comspec = "COMSPEC=C:\\COMMAND.COM";
    const struct Case {
        std::string name;
        std::vector<std::string> variables;
        std::vector<std::string> kept;
        std::vector<std::string> left_out;
    } cases[] = {
        {"none", {}, {}, {}},
        {"exactly full",
         {variable_of_length("F", filling)},
         {variable_of_length("F", filling)},
         {}},
        {"one byte over", {variable_of_length("F", filling + 1)}, {}, {"F"}},
        {"a large one before COMSPEC",
         {variable_of_length("BIG", 70000), comspec},
         {comspec},
         {"BIG"}},
        {"many that together pass the limit, a short one after them still fits",
         {variable_of_length("V1", 12000), variable_of_length("V2", 12000),
          variable_of_length("V3", 12000), variable_of_length("V4", 12000), comspec},
         {variable_of_length("V1", 12000), variable_of_length("V2", 12000), comspec},
         {"V3", "V4"}},
        {"a string without =", {std::string(40000, 'N')}, {}, {std::string(40000, 'N')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pc::EnvironmentBlock block = pc::build_environment_block(c.variables);
        EXPECT_EQ(block.bytes, block_of(c.kept));
        EXPECT_LE(block.bytes.size(), dos::environment_limit);
        EXPECT_EQ(block.left_out, c.left_out);
    }
}

TEST(EnvironmentBlock, TheProgramFindsComspecBesideALeftOutVariable) {
    pc::MachineConfig config;
    config.environment = {variable_of_length("BIG", 70000), "COMSPEC=C:\\COMMAND.COM"};
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    String255 value;
    get_env("COMSPEC", value);
    EXPECT_EQ(std::string(value.chars, value.length), "C:\\COMMAND.COM");
    EXPECT_EQ(machine.environment_left_out(), std::vector<std::string>{"BIG"});
}

}  // namespace
