// door_init on the software PC: the fixed start-up values and the values taken from the
// command line and the environment.
#include "door/door.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/bios_device.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "support/text_machine.h"
#include "text/text_stream.h"

namespace {

// Copies by length, since a view need not end in a zero byte.
std::string str(StrView v) {
    return std::string(v.data, v.length);
}

class DoorInit : public ::testing::Test {
  protected:
    // The start-up up to door_init, with the console's device on the output stream as in the
    // program, on a machine with these arguments, environment and heap.
    void run(std::vector<std::string> args, std::vector<std::string> environment = {},
             std::uint32_t heap_bytes = pc::MachineConfig{}.heap_bytes) {
        pc::MachineConfig config;
        config.args = std::move(args);
        config.environment = std::move(environment);
        config.heap_bytes = heap_bytes;
        // 12:34:56.78 in hundredths of a second. door_init keeps whole seconds: (12 * 60 + 34) *
        // 60 + 56 = 45296, and the 78 hundredths are dropped.
        config.start_hundredths = ((12 * 60 + 34) * 60 + 56) * 100 + 78;
        // Destroys the previous machine first. Assigning alone would build the new one while the
        // old still existed, and tests call run several times.
        pc_.reset();
        pc_ = std::make_unique<test_support::TextMachine>(config);
        console_init();
        // The door data lives in memory that nobody cleared.
        std::memset(&door, 0xA5, sizeof door);
        // Whatever door_init fails to set keeps the 0xA5 pattern, so a zero found afterwards was
        // really written. This also keeps values of an earlier run from passing as those of the
        // next.
        door_init();
    }

    pc::Machine& machine() { return pc_->machine(); }

    std::unique_ptr<test_support::TextMachine> pc_;
};

bool all_bytes(const void* area, std::size_t size, std::uint8_t value) {
    const auto* bytes = static_cast<const std::uint8_t*>(area);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

TEST_F(DoorInit, SetsTheFixedValues) {
    run({"1"});
    EXPECT_EQ(door.abort_count, 0);
    // Built with an explicit size because the record is a fixed block of characters. The expected
    // parts add up to 2 + 11 + 5 + 5 + 105 = 128.
    std::string record(door.host_exchange_record, host_record_size);
    EXPECT_EQ(record, "-1" + std::string(11, ' ') + "19200" + "Local" + std::string(105, ' '));
    EXPECT_EQ(door.door_sentinel, -99);
    EXPECT_TRUE(all_bytes(door.door_area_400, sizeof door.door_area_400, 0));
    EXPECT_TRUE(all_bytes(door.door_area_3160, sizeof door.door_area_3160, 0));
    EXPECT_TRUE(all_bytes(door.door_area_2386, sizeof door.door_area_2386, 0));
    EXPECT_TRUE(all_bytes(door.door_area_802, sizeof door.door_area_802, 0));
    EXPECT_TRUE(all_bytes(door.door_area_202a, sizeof door.door_area_202a, 0));
    EXPECT_TRUE(all_bytes(door.door_area_202b, sizeof door.door_area_202b, 0));
    // The area is clear but for the holder, which points to a saved empty string on the heap.
    const SavedString holder = door.door_area_152.heap_text_ref();
    // Must stop the test here, as the holder is read through below.
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(machine().heap().contains(holder));
    EXPECT_EQ(holder[0], 0);
    EXPECT_EQ(holder[1], 0);
    // The pointer is cleared in a copy, so every other byte can be compared with zero while door
    // keeps its holder.
    DoorArea152 without_holder = door.door_area_152;
    without_holder.set_heap_text_ref(nullptr);
    EXPECT_TRUE(all_bytes(&without_holder, sizeof without_holder, 0));

    const FactorEntry one{0, real48_one, real48_one};
    // The six-byte real has its exponent, biased by 129, in the first byte: 0x81 with an all-zero
    // rest is 1.0.
    const std::uint8_t one_bytes[6] = {0x81, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(real48_one.bytes, one_bytes, 6), 0);
    for (int i = 0; i < factor_entries; ++i) {
        EXPECT_EQ(std::memcmp(&door.factor_table[i], &one, sizeof one), 0) << "entry " << i;
    }
    EXPECT_EQ(std::memcmp(&door.current_factor_entry, &one, sizeof one), 0);
    EXPECT_EQ(door.current_factor_key, '0');
    EXPECT_EQ(door.door_start_seconds, 45296);

    for (const DoorValue* value :
         {&door.door_value_1, &door.door_value_2, &door.door_value_3, &door.door_value_4,
          &door.door_value_5, &door.door_value_6, &door.door_value_7, &door.door_value_8}) {
        // Only the length is checked; an empty value may have anything in its remaining bytes.
        EXPECT_EQ(value->length, 0);
    }
    EXPECT_EQ(door.stacked_keys.length, 0);
}

// One command line and the fields expected from it. Without a third argument the initial is '-'.
// An empty path_prefix marks the case where the paths are just the cut directory.
struct ArgumentCase {
    const char* what;
    std::vector<std::string> args;
    std::string arg1, dir, arg3;
    char arg3_initial;
    std::string path_prefix;  // what the four paths start with before the file name
};

TEST_F(DoorInit, TakesTheArgumentsAndJoinsTheDoorPaths) {
    const std::string long_dir = "D:\\" + std::string(40, 'L') + "\\XYZ";  // 47 characters
    // The cut drops "YZ". The paths have the same limit of 45, so the directory fills them and
    // neither the backslash nor a file name fits.
    const std::string dir45 = long_dir.substr(0, 45);
    const ArgumentCase cases[] = {
        {"one argument", {"1"}, "1", "", "", '-', "\\"},
        {"a drive root loses its backslash", {"1", "C:\\"}, "1", "C:", "", '-', "C:\\"},
        {"any three characters lose the last", {"1", "ABC"}, "1", "AB", "", '-', "AB\\"},
        {"three arguments", {"2", "D:\\BBS", "x"}, "2", "D:\\BBS", "x", 'x', "D:\\BBS\\"},
        {"a long directory is cut and leaves no room",
         {"1", long_dir, "Y"},
         "1",
         dir45,
         "Y",
         'Y',
         ""},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory of three characters loses its last one whatever it is, and the join adds a
        // backslash: "C:\" becomes "C:" and then "C:\$DOOR.BAT". An empty directory gives
        // "\$DOOR.BAT".
        run(c.args);
        EXPECT_EQ(str(door.door_arg1), c.arg1);
        EXPECT_EQ(str(door.door_dir), c.dir);
        EXPECT_EQ(str(door.door_arg3), c.arg3);
        EXPECT_EQ(door.door_arg3_initial, c.arg3_initial);
        const bool cut = c.path_prefix.empty();
        EXPECT_EQ(str(door.door_bat_path), cut ? c.dir : c.path_prefix + "$DOOR.BAT");
        EXPECT_EQ(str(door.door_log_path), cut ? c.dir : c.path_prefix + "$DOOR.LOG");
        EXPECT_EQ(str(door.door_nam_path), cut ? c.dir : c.path_prefix + "$DOOR.NAM");
        EXPECT_EQ(str(door.host_file_path), cut ? c.dir : c.path_prefix + "PCBOARD.SYS");
    }
}

TEST_F(DoorInit, CopiesComspecCutToFortyFive) {
    // 3 + 60 + 12 = 75 characters, of which the first 45 are kept. The variable's name must match
    // whole: neither XCOMSPEC nor COMSPECX counts, and without a match the path is empty.
    const std::string long_path = "C:\\" + std::string(60, 'P') + "\\COMMAND.COM";
    const struct {
        std::vector<std::string> environment;
        std::string expected;
    } cases[] = {
        {{"PATH=C:\\", "COMSPEC=C:\\COMMAND.COM"}, "C:\\COMMAND.COM"},
        {{"COMSPEC=" + long_path}, long_path.substr(0, 45)},
        {{"XCOMSPEC=nope", "COMSPECX=nope"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        run({"1"}, c.environment);
        EXPECT_EQ(str(door.comspec_path), c.expected);
    }
}

TEST_F(DoorInit, ShortHeapWarnsOnTheScreenAndCarriesOn) {
    // 99 bytes are few enough to set off the warning, yet enough for the empty string that is
    // being saved, shown as the empty brackets.
    run({"1"}, {"COMSPEC=C:\\COMMAND.COM"}, 99);
    EXPECT_EQ(machine().screen().row_text(0), "out of heap, savestr: []")
        << "start-up output still goes through the console's device";
    EXPECT_EQ(pc_->captured, "");
    const SavedString holder = door.door_area_152.heap_text_ref();
    ASSERT_NE(holder, nullptr) << "the saved string is made all the same";
    EXPECT_EQ(holder[0], 0);
    // The paths and COMSPEC are still filled in, which shows that the warning does not end
    // door_init early.
    EXPECT_EQ(str(door.door_bat_path), "\\$DOOR.BAT");
    EXPECT_EQ(str(door.comspec_path), "C:\\COMMAND.COM");
}

}  // namespace
