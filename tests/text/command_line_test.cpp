// The environment lookup's walk over whatever block DOS hands the program: it ends at the
// block's end, even when the block breaks DOS's rules (no closing NULs, larger than one
// segment's offsets reach).
#include "text/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/pc/machine.h"

namespace {

using namespace std::string_literals;

// The most offsets a segment's environment block can span.
constexpr std::size_t segment_bytes = 65536;
// A bounded walk reads each byte of the block about once; a walk that wraps round the offsets
// keeps reading. Past this many reads the block is emptied, which ends even a wrapping walk,
// so that a fault shows as a failed check rather than a hang.
constexpr std::uint64_t runaway_reads = 4 * segment_bytes;

struct WalkCase {
    std::string name;
    std::string block;
    std::string looked_up;
    std::string value;
};

// The string "COMSPEC=C:\X" placed at the end of a block of filler so that it ends exactly at
// end_offset, the filler's string closed by NUL before it.
std::string comspec_ending_at(std::size_t end_offset) {
    const std::string tail = "COMSPEC=C:\\X";
    return std::string(end_offset - tail.size() - 1, 'A') + '\0' + tail;
}

TEST(EnvironmentWalk, EndsAtTheBlocksEndWhateverItHolds) {
    const std::string last_offset_byte = comspec_ending_at(segment_bytes - 1) + "Y";
    const WalkCase cases[] = {
        {"an empty block", "", "COMSPEC", ""},
        {"70,000 bytes without a NUL", std::string(70000, 'A'), "COMSPEC", ""},
        {"a last string without its NUL", "PATH=C:\\\0COMSPEC=C:\\X"s, "COMSPEC", "C:\\X"},
        {"a name cut by the block's end", "PATH=C:\\\0COMS"s, "COMSPEC", ""},
        {"a value that runs to the last offset", comspec_ending_at(segment_bytes - 1), "COMSPEC",
         "C:\\X"},
        {"a byte past the last offset is not read", last_offset_byte, "COMSPEC", "C:\\X"},
        {"a name found behind a long string", comspec_ending_at(40000) + '\0', "comspec", "C:\\X"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine machine{pc::MachineConfig{}};
        pc::MachineScope scope(machine);
        machine.set_environment_block(c.block);
        std::uint64_t reads = 0;
        machine.on_touch = [&](std::uint64_t) {
            if (++reads == runaway_reads) {
                machine.set_environment_block("");
            }
        };
        String255 value;
        get_env(StrView(c.looked_up.data(), static_cast<uint16_t>(c.looked_up.size())), value);
        EXPECT_EQ(std::string(value.chars, value.length), c.value);
        EXPECT_LT(reads, 2 * segment_bytes) << "the walk read past the block's end";
    }
}

}  // namespace
