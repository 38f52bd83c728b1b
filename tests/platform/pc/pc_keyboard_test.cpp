/*
 * Tests the keyboard buffer on its own and then the BIOS key calls that read from it through a
 * machine. Keys arrive by a direct push or from a script that gives each key a due time on the
 * machine's clock. A read with nothing buffered lets the machine idle until a key arrives, and it
 * ends the run when none can.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios.h"
#include "platform/hardware.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace {

using base::nanos_per_ms;
using pc::Keyboard;

// The high byte is the scan code and the low byte the ASCII character: 1Eh and 61h for 'a'. F1 has
// no character, so its low byte is 0.
constexpr std::uint16_t key_a = 0x1E61;
constexpr std::uint16_t key_esc = 0x011B;
constexpr std::uint16_t key_f1 = 0x3B00;

TEST(KeyboardBuffer, HoldsFifteenKeysInOrderAndLosesTheSixteenth) {
    base::Clock clock(base::ClockMode::virtual_time);
    Keyboard keyboard(clock);
    for (std::uint16_t i = 0; i < Keyboard::capacity; ++i) {
        EXPECT_TRUE(keyboard.push(0x1000 + i));
    }
    // A push into a full buffer reports false and leaves the stored keys as they were.
    EXPECT_FALSE(keyboard.push(0x2000));
    EXPECT_EQ(keyboard.peek(), 0x1000);
    EXPECT_EQ(keyboard.peek(), 0x1000) << "peeking takes nothing";
    for (std::uint16_t i = 0; i < Keyboard::capacity; ++i) {
        EXPECT_EQ(keyboard.take(), 0x1000 + i);
    }
    EXPECT_EQ(keyboard.take(), std::nullopt);
}

TEST(KeyboardBuffer, CtrlBreakSetsTheFlagAndStoresAZeroWord) {
    base::Clock clock(base::ClockMode::virtual_time);
    Keyboard keyboard(clock);
    keyboard.ctrl_break();
    // break_flag only looks, while take_break_flag also clears, which is why the second take below
    // finds nothing.
    EXPECT_TRUE(keyboard.break_flag());
    EXPECT_EQ(keyboard.take(), 0x0000);
    EXPECT_TRUE(keyboard.take_break_flag());
    EXPECT_FALSE(keyboard.take_break_flag());
}

TEST(ScriptedKeys, AreNotThereBeforeTheirTimeAndReadingWaitsForThem) {
    pc::Machine machine(pc::MachineConfig{});
    pc::MachineScope scope(machine);
    machine.keyboard().script({{500 * nanos_per_ms, key_a}, {900 * nanos_per_ms, key_f1}});
    EXPECT_FALSE(platform::bios_key_waiting());
    EXPECT_EQ(platform::bios_read_key(), key_a);
    EXPECT_EQ(machine.clock().now(), 500 * nanos_per_ms) << "the wait jumps straight to the key";
    EXPECT_FALSE(platform::bios_key_waiting());
    // Idling moves the virtual clock on, so the loop ends at the moment the second key falls due.
    while (!platform::bios_key_waiting()) {
        platform::cpu_idle();
    }
    EXPECT_EQ(machine.clock().now(), 900 * nanos_per_ms);
    EXPECT_EQ(platform::bios_read_key(), key_f1);
}

TEST(ScriptedKeys, WaitForRoomInsteadOfBeingLost) {
    pc::Machine machine(pc::MachineConfig{});
    pc::MachineScope scope(machine);
    std::vector<pc::ScriptedKey> keys;
    // With the Esc key below, four more keys than the buffer holds, all due at time 0.
    for (std::uint16_t i = 0; i < Keyboard::capacity + 3; ++i) {
        keys.push_back({0, static_cast<std::uint16_t>(key_a + i)});
    }
    keys.push_back({0, key_esc});
    machine.keyboard().script(keys);
    // One idle fills the buffer; the other four keys stay in the script until reads make room.
    platform::cpu_idle();
    EXPECT_EQ(machine.keyboard().buffered(), Keyboard::capacity);
    for (std::uint16_t i = 0; i < Keyboard::capacity + 3; ++i) {
        ASSERT_EQ(platform::bios_read_key(), key_a + i);
    }
    EXPECT_EQ(platform::bios_read_key(), key_esc);
    EXPECT_FALSE(machine.keyboard().more_keys_may_come());
}

TEST(ScriptedKeys, ALiveSourceKeepsTheWaitGoing) {
    pc::Machine machine(pc::MachineConfig{});
    pc::MachineScope scope(machine);
    // Tells the keyboard that keys may come from outside the script. Without it, a read with an
    // empty buffer and no script would end the run.
    machine.keyboard().set_live_source(true);
    int idles = 0;
    machine.on_idle = [&] {
        if (++idles == 3) {
            machine.keyboard().push(key_esc);
        }
    };
    EXPECT_EQ(platform::bios_read_key(), key_esc);
    EXPECT_EQ(idles, 3);
}

TEST(ScriptedKeysDeathTest, AWaitThatNoKeyCanEndStopsTheRunWithExitCode3) {
    // The first read takes the only scripted key. The second has neither a script nor a live
    // source to wait for.
    EXPECT_EXIT(
        {
            pc::Machine machine(pc::MachineConfig{});
            pc::MachineScope scope(machine);
            machine.keyboard().script({{10 * nanos_per_ms, key_a}});
            platform::bios_read_key();
            platform::bios_read_key();
        },
        ::testing::ExitedWithCode(3), "waits for a key, but no more keys will come");
}

}  // namespace
