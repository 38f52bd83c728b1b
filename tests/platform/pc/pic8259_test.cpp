#include "platform/pc/pic8259.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pic_regs.h"

namespace {

using pc::Pic8259;

constexpr std::uint8_t all_open = 0x00;

// A fresh rising edge on a line, which then stays high as a UART's does until it is served.
void request(Pic8259& pic, std::uint8_t irq) {
    pic.set_line(irq, false);
    pic.set_line(irq, true);
}

TEST(Pic8259, ResetLeavesTheBiosMaskAndNothingPending) {
    Pic8259 pic;
    EXPECT_EQ(pic.read(pic::mask_port), Pic8259::default_bios_mask);
    pic.reset(0xF8);
    EXPECT_EQ(pic.read(pic::mask_port), 0xF8);
    pic.write(pic::mask_port, 0x5A);
    EXPECT_EQ(pic.mask(), 0x5A);
    EXPECT_FALSE(pic.interrupt_pending());
    EXPECT_FALSE(pic.acknowledge().has_value());
}

TEST(Pic8259, OnlyARisingEdgeRequests) {
    Pic8259 pic;
    pic.reset(all_open);
    pic.set_line(4, true);
    pic.set_line(4, true);  // still high: no second request
    ASSERT_EQ(pic.acknowledge(), pic::irq_vector(4));
    pic.write(pic::command_port, pic::eoi);
    EXPECT_FALSE(pic.interrupt_pending()) << "a line that stays high asks only once";
    pic.set_line(4, false);
    pic.set_line(4, true);
    EXPECT_EQ(pic.acknowledge(), pic::irq_vector(4));
}

TEST(Pic8259, AcknowledgeMovesTheRequestInService) {
    Pic8259 pic;
    pic.reset(all_open);
    request(pic, 3);
    EXPECT_EQ(pic.requests(), pic::irq_bit(3));
    EXPECT_EQ(pic.acknowledge(), pic::irq_vector(3));
    EXPECT_EQ(pic.requests(), 0);
    EXPECT_EQ(pic.in_service(), pic::irq_bit(3));
}

// A line that falls before the acknowledge takes its request back, masked or not: the
// program's handler is not entered for a cause that is already gone.
TEST(Pic8259, ALineThatFallsBeforeTheAcknowledgeWithdrawsItsRequest) {
    for (std::uint8_t mask : {all_open, pic::irq_bit(4)}) {
        Pic8259 pic;
        pic.reset(mask);
        request(pic, 4);
        EXPECT_EQ(pic.requests(), pic::irq_bit(4));
        pic.set_line(4, false);
        EXPECT_EQ(pic.requests(), 0) << "mask " << int(mask);
        pic.write(pic::mask_port, all_open);
        EXPECT_FALSE(pic.interrupt_pending()) << "mask " << int(mask);
        EXPECT_FALSE(pic.acknowledge().has_value());
    }
}

TEST(Pic8259, MaskHoldsARequestBackWithoutLosingIt) {
    Pic8259 pic;
    pic.reset(pic::irq_bit(4));
    request(pic, 4);
    EXPECT_FALSE(pic.interrupt_pending());
    EXPECT_EQ(pic.requests(), pic::irq_bit(4));
    pic.write(pic::mask_port, all_open);
    EXPECT_EQ(pic.acknowledge(), pic::irq_vector(4));
}

// Which requests get through while others are in service, by IRQ number (0 first).
TEST(Pic8259, PriorityByIrqNumberAgainstWhatIsInService) {
    struct Case {
        std::vector<std::uint8_t> in_service;  // acknowledged first, in this order
        std::uint8_t request;
        bool pending;
    };
    const Case cases[] = {
        {{}, 4, true},   {{4}, 4, false},  // the same level cannot nest
        {{4}, 5, false},                   // lower priority waits
        {{4}, 3, true},                    // higher priority nests
        {{3}, 0, true},  {{1, 0}, 2, false},
    };
    for (const Case& c : cases) {
        Pic8259 pic;
        pic.reset(all_open);
        for (std::uint8_t irq : c.in_service) {
            request(pic, irq);
            ASSERT_EQ(pic.acknowledge(), pic::irq_vector(irq));
        }
        request(pic, c.request);
        EXPECT_EQ(pic.interrupt_pending(), c.pending) << "request " << int(c.request);
    }
}

TEST(Pic8259, SimultaneousRequestsAreServedHighestFirst) {
    Pic8259 pic;
    pic.reset(all_open);
    request(pic, 4);
    request(pic, 3);
    EXPECT_EQ(pic.acknowledge(), pic::irq_vector(3));
    pic.write(pic::command_port, pic::eoi);
    EXPECT_EQ(pic.acknowledge(), pic::irq_vector(4));
}

// IRQ 4 and, nested in it, IRQ 1 in service; then these commands at 20h.
TEST(Pic8259, EndOfInterruptCommandsEndTheLevelTheyName) {
    struct Case {
        std::vector<std::uint8_t> commands;
        std::uint8_t in_service;
    };
    constexpr std::uint8_t set_priority = 0xC0;  // OCW2 without its EOI bit
    const Case cases[] = {
        {{pic::eoi}, pic::irq_bit(4)},  // non-specific: the highest in service
        {{pic::eoi, pic::eoi}, 0},
        {{pic::specific_eoi | 4}, pic::irq_bit(1)},
        {{pic::specific_eoi | 7}, pic::irq_bit(1) | pic::irq_bit(4)},  // not in service
        {{set_priority | 1}, pic::irq_bit(1) | pic::irq_bit(4)},
    };
    for (const Case& c : cases) {
        Pic8259 pic;
        pic.reset(all_open);
        request(pic, 4);
        ASSERT_TRUE(pic.acknowledge());
        request(pic, 1);
        ASSERT_EQ(pic.acknowledge(), pic::irq_vector(1));
        for (std::uint8_t command : c.commands)
            pic.write(pic::command_port, command);
        EXPECT_EQ(pic.in_service(), c.in_service) << "first command " << int(c.commands[0]);
    }
}

TEST(Pic8259, Ocw3ChoosesWhatTheCommandPortReads) {
    Pic8259 pic;
    pic.reset(all_open);
    request(pic, 4);
    ASSERT_TRUE(pic.acknowledge());
    request(pic, 6);
    EXPECT_EQ(pic.read(pic::command_port), pic::irq_bit(6)) << "IRR after reset";
    pic.write(pic::command_port, pic::ocw3_read_isr);
    EXPECT_EQ(pic.read(pic::command_port), pic::irq_bit(4));
    pic.write(pic::command_port, pic::ocw3_read_irr);
    EXPECT_EQ(pic.read(pic::command_port), pic::irq_bit(6));
}

// ICW1 starts over; the bytes that follow at 21h are ICW2 (vector base), ICW3 unless single,
// ICW4 if ICW1 asked for it, and only then the mask again.
TEST(Pic8259, InitialisationSequenceResetsAndSetsTheVectorBase) {
    struct Case {
        std::uint8_t icw1;
        std::vector<std::uint8_t> words;  // ICW2.. written to 21h
    };
    const Case cases[] = {
        {pic::icw1 | pic::icw1_ic4, {0x70, 0x04, 0x01}},
        {pic::icw1 | pic::icw1_ic4 | pic::icw1_single, {0x70, 0x01}},
        {pic::icw1 | pic::icw1_single, {0x70}},
    };
    for (const Case& c : cases) {
        Pic8259 pic;
        pic.reset(all_open);
        request(pic, 5);
        ASSERT_TRUE(pic.acknowledge());
        pic.write(pic::mask_port, 0xFF);
        pic.write(pic::command_port, c.icw1);
        EXPECT_EQ(pic.mask(), 0);
        EXPECT_EQ(pic.in_service(), 0);
        for (std::uint8_t word : c.words)
            pic.write(pic::mask_port, word);
        EXPECT_EQ(pic.mask(), 0) << "the ICWs did not reach the mask";
        pic.write(pic::mask_port, 0xFE);
        EXPECT_EQ(pic.mask(), 0xFE);
        request(pic, 0);
        EXPECT_EQ(pic.acknowledge(), 0x70);
    }
}

}  // namespace
