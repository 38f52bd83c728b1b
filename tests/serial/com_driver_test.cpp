// The serial driver on the software PC: port table, DTR and RTS, the handler's treatment of
// received bytes, flow control, the kick, the transmit operations and their limits, carrier
// loss, and what opening and closing leave behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/dos.h"
#include "platform/hardware.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "serial/com_ring.h"
#include "support/com_bench.h"
#include "text/program_end.h"
#include "text/text_stream.h"

namespace {

using test_support::ComBench;
using test_support::str;
namespace mcr = uart::mcr_bits;
namespace msr = uart::msr_bits;

constexpr std::uint8_t xoff = 0x13;
constexpr std::uint8_t xon = 0x11;
// The PC's first interrupt controller maps IRQ n to vector 8 + n, so IRQ 4 of COM1 arrives at 0Ch.
constexpr std::uint8_t com1_vector = 0x0C;
constexpr base::Nanos ms = base::nanos_per_ms;

// The bytes stored in a ring that started empty and has not wrapped: slots 1 to count.
std::vector<std::uint8_t> stored_from_first_slot(const com_ring& ring) {
    // Slots are numbered from 1 but the array from 0, so slot n is buffer[n - 1], and head names
    // the next slot to write. One stored byte gives tail 1, head 2, count 1. The form holds only
    // while nothing has been read and fewer than com_ring_size bytes have come in, since head then
    // goes back to 1.
    EXPECT_EQ(ring.tail, 1);
    EXPECT_EQ(ring.head, ring.count + 1);
    return std::vector<std::uint8_t>(ring.buffer, ring.buffer + ring.count);
}

// Queues count bytes without the transmitter: the ring's indices and count as com_send
// leaves them.
void preload_tx_ring(int16_t count) {
    // The slots keep whatever they held, so callers that check a queued byte write it themselves.
    // count must stay below com_ring_size: 2999 puts head on the last slot, 3000 would put it
    // outside the ring. The transmitter is not started; the kick in the next com_send does that.
    com_tx_ring.tail = 1;
    com_tx_ring.head = static_cast<int16_t>(count + 1);
    com_tx_ring.count = count;
}

// The modem sends XOFF and the handler pauses output.
void receive_xoff(ComBench& bench) {
    // The port must be open, because the handler is what sees the byte. Calling this twice would
    // end the pause again, as the second XOFF counts as the byte after the first.
    bench.line().send(std::vector<std::uint8_t>{xoff});
    bench.run_for(2 * bench.character_time());
}

std::uint8_t com1_reg(ComBench& bench, std::uint8_t offset) {
    // Asks the chip itself instead of going through the platform's port functions. The chip's own
    // read effects still apply: reading LSR, for instance, clears a recorded overrun.
    return bench.machine().uart(0).read(offset);
}

// --- Driver state and port control ---

TEST(ComSelectPort, PortTableAndIndicesOutsideIt) {
    struct Case {
        std::vector<int16_t> indices;  // selected in turn
        uint16_t base;
        uint16_t vector;
        uint16_t mask;
    };
    // Vector and mask both follow from the IRQ: IRQ 4 gives 8 + 4 = 0Ch and 1 << 4 = 10h, IRQ 3
    // gives 0Bh and 08h. Index -1 belongs to the table and selects the same port as 0, while -2
    // and 2 lie just outside it.
    const Case cases[] = {
        {{0}, 0x3F8, 0x0C, 0x10},     {{-1}, 0x3F8, 0x0C, 0x10}, {{1}, 0x2F8, 0x0B, 0x08},
        {{1, 2}, 0x2F8, 0x0B, 0x08},  // an index outside the table keeps the last port
        {{0, -2}, 0x3F8, 0x0C, 0x10},
    };
    for (const Case& c : cases) {
        ComBench bench;
        for (int16_t index : c.indices) {
            com_select_port(index);
        }
        EXPECT_EQ(com_base, c.base) << "last index " << c.indices.back();
        EXPECT_EQ(com_vector, c.vector) << "last index " << c.indices.back();
        EXPECT_EQ(com_irq_mask, c.mask) << "last index " << c.indices.back();
    }
}

TEST(ComSelectPort, EmptiesTheRingsButLeavesTheirSlots) {
    ComBench bench;
    // The counts, head and flags set here differ from those of an idle port, so a reset that
    // skipped one of them would show. The two marked slots are the first and the last of the 3000.
    com_rx_ring.buffer[0] = 'r';
    com_tx_ring.buffer[2999] = 't';
    com_rx_ring.count = 7;
    com_tx_ring.head = 12;
    com_tx_busy = true;
    com_xoff_received = true;
    com_select_port(0);
    for (const com_ring* ring : {&com_rx_ring, &com_tx_ring}) {
        EXPECT_EQ(ring->head, 1);
        EXPECT_EQ(ring->tail, 1);
        EXPECT_EQ(ring->count, 0);
    }
    EXPECT_EQ(com_rx_ring.buffer[0], 'r');
    EXPECT_EQ(com_tx_ring.buffer[2999], 't');
    EXPECT_FALSE(com_tx_busy);
    EXPECT_FALSE(com_xoff_received);
}

TEST(ComDtr, DropKeepsRtsRaiseSetsBothLocalModeTouchesNothing) {
    struct Case {
        bool local;
        uint8_t after_select, after_drop, after_raise;
    };
    const Case cases[] = {
        {false, mcr::dtr | mcr::rts, mcr::rts, mcr::dtr | mcr::rts},
        {true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ComBench bench;
        // This has to come before the select, because com_select_port itself raises DTR and RTS
        // unless local mode is on.
        com_local = c.local;
        bench.line().control.clear();  // whatever the UART reported at power-on
        com_select_port(0);
        const uint8_t lines = mcr::dtr | mcr::rts;
        // All writable bits are compared here, not just DTR and RTS: selecting must leave OUT2
        // off, so that the UART cannot interrupt before com_open has installed the handler.
        EXPECT_EQ(com1_reg(bench, uart::mcr) & mcr::writable, c.after_select) << c.local;
        com_drop_dtr();
        EXPECT_EQ(com1_reg(bench, uart::mcr) & lines, c.after_drop) << c.local;
        com_raise_dtr();
        EXPECT_EQ(com1_reg(bench, uart::mcr) & lines, c.after_raise) << c.local;
        if (c.local) {
            // The UART reports to the line when DTR or RTS changes, so an empty list shows that
            // the lines did not even change for a moment.
            EXPECT_TRUE(bench.line().control.empty());
        }
    }
}

TEST(ComDtr, NeverTouchesAPortBeforeOneIsSelected) {
    ComBench bench;
    // With local mode off, the missing port is the only reason left for the calls to do nothing.
    com_local = false;
    int touches = 0;
    bench.machine().on_touch = [&](std::uint64_t) { ++touches; };
    com_raise_dtr();
    com_drop_dtr();
    EXPECT_EQ(touches, 0);
}

// --- The handler and received bytes ---

enum class TxOutcome { all_sent, paused, aborted };

TEST(ComReceive, BytesWithAMeaningOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> received;
        std::vector<std::uint8_t> stored;
        TxOutcome tx;
    };
    // After an XOFF the next byte is used up by ending the pause, whatever it is. That is why 0Bh
    // aborts in one case and not in another, and why of {XOFF, 'A', 'B'} only 'B' is stored.
    const Case cases[] = {
        {"xoff pauses and is not stored", {xoff}, {}, TxOutcome::paused},
        {"the byte after xoff ends the pause unstored",
         {xoff, 'A', 'B'},
         {'B'},
         TxOutcome::all_sent},
        {"a second xoff ends the pause", {xoff, xoff, 'C'}, {'C'}, TxOutcome::all_sent},
        {"xon has no meaning of its own", {xon}, {xon}, TxOutcome::all_sent},
        {"0Bh aborts queued output", {0x0B, 'D'}, {'D'}, TxOutcome::aborted},
        {"0Bh while paused only ends the pause", {xoff, 0x0B}, {}, TxOutcome::all_sent},
        {"0E3h is never stored", {0xE3, 'E', 0xE3}, {'E'}, TxOutcome::all_sent},
        {"0E3h ends a pause like any byte", {xoff, 0xE3, 0xE3}, {}, TxOutcome::all_sent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComBench bench;
        bench.open_com1();
        const std::string queued(200, 'x');
        // 200 bytes are well below the level at which com_send waits for room, so the call returns
        // while nearly all of them are still queued and the received bytes meet a running
        // transmitter.
        com_send(str(queued));
        bench.line().send(c.received);
        // Sending the 200 bytes takes 200 character times; the other 50 cover the time lost to a
        // pause that ends.
        bench.run_for(250 * bench.character_time());

        EXPECT_EQ(stored_from_first_slot(com_rx_ring), c.stored);
        const std::size_t sent = bench.line().sent.size();
        switch (c.tx) {
            case TxOutcome::all_sent:
                EXPECT_EQ(sent, queued.size());
                EXPECT_FALSE(com_xoff_received);
                EXPECT_EQ(door.abort_count, 0);
                break;
            case TxOutcome::paused:
                // The first received byte takes one character time to arrive. By then a few bytes
                // have gone to the UART, which still sends the ones it holds after the pause
                // begins.
                EXPECT_LT(sent, 10u);
                EXPECT_TRUE(com_xoff_received);
                // Sent and still queued must add up to 200, so the pause neither loses a byte nor
                // sends one twice.
                EXPECT_EQ(static_cast<std::size_t>(com_tx_ring.count), queued.size() - sent);
                break;
            case TxOutcome::aborted:
                EXPECT_LT(sent, 10u);
                EXPECT_EQ(com_tx_ring.count, 0);
                // An abort does more than empty the ring: the handler also sets the door's abort
                // count and stacks a carriage return as a key.
                EXPECT_EQ(door.abort_count, 2000);
                EXPECT_EQ(door.stacked_keys, StrView("\r"));
                break;
        }
    }
}

TEST(ComReceive, FullRingLosesBytesAndWrapsFromTheLastSlotToTheFirst) {
    ComBench bench;
    bench.open_com1();
    // One byte more than the ring holds. The letters repeat every 26 bytes, so flood[0] is 'a',
    // flood[2999] is 'j' and the surplus flood[3000] is 'k'.
    std::vector<std::uint8_t> flood(com_ring_size + 1);
    for (std::size_t i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    bench.line().send(flood);
    bench.run_for((com_ring_size + 10) * bench.character_time());

    ASSERT_EQ(com_rx_ring.count, com_ring_size);
    // A full ring has head equal to tail, just like an empty one; only count tells them apart.
    EXPECT_EQ(com_rx_ring.head, 1);
    EXPECT_EQ(com_rx_ring.tail, 1);
    EXPECT_EQ(com_rx_ring.buffer[com_ring_size - 1], flood[com_ring_size - 1]);

    // Reading one byte frees slot 1 and moves tail to 2. The next received byte then goes to slot
    // 1, behind the byte in slot 3000, and head moves to 2, so the ring is full again.
    EXPECT_EQ(com_read_char(), flood[0]);
    bench.line().send("Z");
    bench.run_for(3 * bench.character_time());
    EXPECT_EQ(com_rx_ring.count, com_ring_size);
    EXPECT_EQ(com_rx_ring.buffer[0], 'Z');
    EXPECT_EQ(com_rx_ring.head, 2);
    EXPECT_EQ(com_read_char(), flood[1]);  // the 3001st byte was lost, not the 1st replaced
}

// --- Flow control and the kick ---

TEST(ComTransmit, CtsGatesSendingOnlyUnderHandshake) {
    struct Case {
        bool handshake;
        bool cts;
        bool sends;
    };
    const Case cases[] = {
        {false, false, true},
        {true, false, false},
        {true, true, true},
    };
    for (const Case& c : cases) {
        ComBench bench;
        // DCD stays on in every case so that carrier loss, which ends a pause and changes how the
        // driver waits, plays no part here.
        bench.line().set_status(c.cts ? msr::cts | msr::dcd : msr::dcd);
        bench.open_com1();
        // Set before com_send, because the kick inside it is the first to look at CTS.
        com_cts_handshake = c.handshake;
        com_send(str("hello"));
        bench.run_for(20 * bench.character_time());
        EXPECT_EQ(bench.line().sent.size(), c.sends ? 5u : 0u)
            << "handshake " << c.handshake << " cts " << c.cts;
    }
}

TEST(ComTransmit, ReturningCtsIsPickedUpByTheNextKick) {
    ComBench bench;
    bench.line().set_status(msr::dcd);
    bench.open_com1();
    com_cts_handshake = true;
    com_send(str("go"));
    bench.run_for(10 * bench.character_time());
    ASSERT_TRUE(bench.line().sent.empty());
    // The step gave up and marked the transmitter idle. If it stayed marked busy, a later kick
    // could take it for running and leave the bytes in the ring.
    EXPECT_FALSE(com_tx_busy);

    bench.line().set_status(msr::cts | msr::dcd);
    // com_open enables only the received-data and THR-empty interrupts, so a CTS change alone does
    // not run the handler.
    bench.run_for(10 * bench.character_time());
    EXPECT_TRUE(bench.line().sent.empty()) << "no modem-status interrupt restarts it";
    // Called for the kick it makes; its result does not matter here.
    com_char_ready();
    bench.run_for(10 * bench.character_time());
    EXPECT_EQ(bench.line().sent, (std::vector<std::uint8_t>{'g', 'o'}));
}

// Without com_open the UART raises no interrupt, so only the kick reads and writes it.
TEST(ComKick, DuringAPausePollsTheReceiverAndLeavesTheTransmitterAlone) {
    ComBench bench;
    com_local = false;
    com_select_port(0);
    com_xoff_received = true;
    // com_send kicks as well, but during a pause that only polls the receiver, so both bytes stay
    // queued.
    com_send(str("ab"));
    bench.run_for(5 * bench.character_time());
    EXPECT_TRUE(bench.line().sent.empty());

    com_kick();  // nothing waiting in the UART: still paused
    bench.run_for(5 * bench.character_time());
    EXPECT_TRUE(com_xoff_received);
    EXPECT_TRUE(bench.line().sent.empty());

    bench.line().send("Q");
    bench.run_for(3 * bench.character_time());
    com_kick();  // takes the waiting byte, which ends the pause and restarts the sender
    bench.run_for(3 * bench.character_time());
    EXPECT_FALSE(com_xoff_received);
    // 'Q' was used up by ending the pause, so it is not stored.
    EXPECT_EQ(com_rx_ring.count, 0);
    // One kick hands over one byte. Sending 'b' would take a THR-empty interrupt or another kick,
    // and neither comes.
    EXPECT_EQ(bench.line().sent, (std::vector<std::uint8_t>{'a'}));
}

TEST(ComKick, DoesNothingInLocalMode) {
    ComBench bench;
    bench.open_com1();
    // Set after the port is open and its interrupts are on, so the flag alone is what holds the
    // three bytes back.
    com_local = true;
    com_send(str("abc"));
    com_kick();
    bench.run_for(10 * bench.character_time());
    EXPECT_TRUE(bench.line().sent.empty());
    EXPECT_EQ(com_tx_ring.count, 3);
}

// Without com_open no interrupt runs the step, so what it did is all that happened.
TEST(ComTxStep, AFullHoldingRegisterOrARunningStepLeavesTheTransmitterAsItWas) {
    struct Case {
        const char* name;
        bool holding_full;
        bool guard;
        bool busy;
    };
    const Case cases[] = {
        {"holding register full, transmitter running", true, false, true},
        {"holding register full, transmitter idle", true, false, false},
        {"the step is already running", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComBench bench;
        com_local = false;
        com_select_port(0);
        if (c.holding_full) {
            // The first byte goes straight into the shift register, the second waits.
            platform::port_out(uart::com1.base + uart::thr, '1');
            platform::port_out(uart::com1.base + uart::thr, '2');
            ASSERT_EQ(com1_reg(bench, uart::lsr) & uart::lsr_bits::thre, 0);
        }
        for (std::uint8_t byte : {'a', 'b', 'c'}) {
            // Stores directly, because com_send would kick and so run the step before the state
            // under test is set up.
            com_ring_store(com_tx_ring, byte);
        }
        com_tx_busy = c.busy;
        com_tx_guard = c.guard;
        com_tx_step();
        EXPECT_EQ(com_tx_busy, c.busy);
        // A call that finds the guard set must leave it set. It belongs to the step already
        // running, and clearing it would let a further call into the middle of that step.
        EXPECT_EQ(com_tx_guard, c.guard);
        EXPECT_EQ(com_tx_ring.count, 3);
        EXPECT_FALSE(com_xoff_received);
        // Two character times are enough for '1' and '2'; the rest would let a byte wrongly taken
        // from the ring reach the line and be seen.
        bench.run_for(4 * bench.character_time());
        const std::vector<std::uint8_t> written =
            c.holding_full ? std::vector<std::uint8_t>{'1', '2'} : std::vector<std::uint8_t>{};
        EXPECT_EQ(bench.line().sent, written);
    }
}

// --- Transmit operations ---

TEST(ComFlush, ReturnsAtOnceOnAnEmptyRingWhileTheLastByteIsStillInTheUart) {
    ComBench bench;
    bench.open_com1();
    // 'a' empties THR at once by moving into the idle shifter, so the THR-empty interrupt comes
    // immediately and the handler writes 'b' into THR. The ring is then empty although neither
    // byte has fully left.
    com_send(str("ab"));  // 'a' moves on into the shift register, the handler hands over 'b'
    ASSERT_EQ(com_tx_ring.count, 0);
    ASSERT_TRUE(com_tx_busy);
    const base::Nanos start = bench.clock().now();
    com_flush();
    // Waiting would have moved the bench's clock on, so an unchanged time shows that com_flush
    // watches the ring and not the UART.
    EXPECT_EQ(bench.clock().now(), start);
    EXPECT_TRUE(com_tx_busy);
}

TEST(ComFlush, GivesUpAfterAStallOfMoreThan100Ms) {
    struct Case {
        const char* name;
        std::int32_t start_hundredths;
    };
    // Times are hundredths of a second since midnight: an hour is 360000 and a day 8640000. The
    // second case starts 50 ms before the day ends, so the stall of over 100 ms spans the return
    // to 0, where a plain difference of two times would be negative.
    const Case cases[] = {
        {"midday", 12 * 360000},
        {"just before midnight", 8640000 - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::MachineConfig config;
        config.start_hundredths = c.start_hundredths;
        ComBench bench(config);
        bench.open_com1();
        receive_xoff(bench);
        ASSERT_TRUE(com_xoff_received);
        com_send(str("held back"));

        const base::Nanos start = bench.clock().now();
        com_flush();
        const base::Nanos waited = bench.clock().now() - start;
        EXPECT_GT(waited, 100 * ms);
        EXPECT_LT(waited, 250 * ms);  // the stall limit plus the clock's steps
        EXPECT_EQ(com_tx_ring.count, 9) << "bytes held at a stall stay queued";
    }
}

TEST(ComFlush, CarrierLossEndsAPauseSoTheRingDrains) {
    ComBench bench;
    bench.open_com1();
    receive_xoff(bench);
    com_send(str("bye"));
    // DCD is missing from the new status, which is the carrier loss. The pause would otherwise
    // hold until the stall limit and leave the three bytes queued.
    bench.line().set_status(msr::cts | msr::dsr);
    com_flush();
    EXPECT_EQ(com_tx_ring.count, 0);
    EXPECT_FALSE(com_tx_busy);
    bench.run_for(2 * bench.character_time());
    EXPECT_EQ(bench.line().sent, (std::vector<std::uint8_t>{'b', 'y', 'e'}));
}

TEST(ComSend, WaitsForRoomOnlyAbove2700AndNeverForEver) {
    struct Case {
        const char* name;
        int16_t queued;
        bool paused;
        bool waits_for_drain;
    };
    // The two levels are apart on purpose of the rule tested: a wait starts above 2700 and ends at
    // 2400 or below, so 2700 and 2701 lie on either side of its start.
    const Case cases[] = {
        {"2700 queued: no wait", 2700, false, false},
        {"2701 queued: drains to 2400 first", 2701, false, true},
        {"2701 queued and paused: gives up after a stall", 2701, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComBench bench;
        bench.open_com1();
        if (c.paused) {
            receive_xoff(bench);
        }
        preload_tx_ring(c.queued);
        const base::Nanos start = bench.clock().now();
        com_send(str("XY"));
        const base::Nanos waited = bench.clock().now() - start;
        const int16_t count = com_tx_ring.count;
        if (c.waits_for_drain) {
            EXPECT_LE(count, 2400 + 2);
            // Two bytes leave at once: one into the shift register, one into the holding one.
            EXPECT_GE(waited, (c.queued - 2400 - 2) * bench.character_time());
        } else if (c.paused) {
            // Giving up the wait does not give up the string: 2701 queued bytes plus two still fit
            // in 3000 slots.
            EXPECT_EQ(count, c.queued + 2);
            EXPECT_GT(waited, 100 * ms);
            EXPECT_LT(waited, 250 * ms);
        } else {
            EXPECT_EQ(waited, 0);
            EXPECT_GE(count, c.queued);  // the kick and the next interrupt hand out two at once
        }
        // The string went in whole, after what was queued before it (slots 1 to queued).
        EXPECT_EQ(com_tx_ring.head, c.queued + 3);
        EXPECT_EQ(com_tx_ring.buffer[c.queued], 'X');
        EXPECT_EQ(com_tx_ring.buffer[c.queued + 1], 'Y');
    }
}

// Only a wait for room that gave up can leave the ring this full.
TEST(ComSend, AfterAStalledWaitWhatDoesNotFitIsDroppedNotWrittenOverQueuedBytes) {
    ComBench bench;
    bench.open_com1();
    receive_xoff(bench);
    // 2999 queued bytes leave one free slot, number 3000. 'X' fills it and head wraps to 1, where
    // tail stands. Storing 'Y' as well would overwrite 'q' in buffer[0].
    preload_tx_ring(com_ring_size - 1);
    com_tx_ring.buffer[0] = 'q';  // the oldest queued byte, next to go out
    com_send(str("XY"));
    EXPECT_EQ(com_tx_ring.count, com_ring_size);
    EXPECT_EQ(com_tx_ring.head, com_tx_ring.tail);
    EXPECT_EQ(com_tx_ring.buffer[com_ring_size - 1], 'X');
    EXPECT_EQ(com_tx_ring.buffer[0], 'q');
}

// No interrupt tells the driver that CTS came back; the wait for room must kick again.
TEST(ComSend, TheWaitForRoomRestartsASenderThatCtsHeldBack) {
    ComBench bench;
    bench.line().set_status(msr::dsr | msr::dcd);
    bench.open_com1();
    com_cts_handshake = true;
    preload_tx_ring(2701);
    // The 50 ms must stay below the stall limit of about 100 ms, or com_send would give up before
    // CTS returns.
    bench.clock().schedule_in(50 * ms,
                              [&] { bench.line().set_status(msr::cts | msr::dsr | msr::dcd); });
    com_send(str("Z"));
    EXPECT_LE(com_tx_ring.count, 2400 + 1);
    // Getting from 2701 to 2400 takes 301 bytes out of the ring, and the last may still be in the
    // UART when com_send returns.
    EXPECT_GE(bench.line().sent.size(), 300u);
}

TEST(ComSend, AnEmptyStringStillKicksTheTransmitter) {
    ComBench bench;
    bench.open_com1();
    com_local = true;
    com_send(str("idle"));  // queued but, in local mode, not started
    com_local = false;
    // Nothing is added, so only the kick can start the four bytes queued in local mode.
    com_send(str(""));
    bench.run_for(10 * bench.character_time());
    EXPECT_EQ(bench.line().sent.size(), 4u);
}

// --- Receive operations ---

TEST(ComReadChar, CarrierLossAndParity) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> waiting;
        bool carrier;
        bool strip;
        std::uint8_t result;
    };
    // 0E3h is what com_read_char returns when the carrier is gone. The handler never stores a
    // received 0E3h, so the result cannot be mistaken for data. Stripping parity clears bit 7:
    // 0C1h becomes 41h.
    const Case cases[] = {
        {"a waiting byte is returned whatever the carrier", {'A'}, false, false, 'A'},
        {"no byte and no carrier", {}, false, false, 0xE3},
        {"parity stripped", {0xC1}, true, true, 0x41},
        {"parity kept", {0xC1}, true, false, 0xC1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComBench bench;
        bench.open_com1();
        bench.line().send(c.waiting);
        bench.run_for(3 * bench.character_time());
        // Set only after the byte has been stored; set earlier, it would make the handler use up
        // that byte to end the pause.
        com_xoff_received = true;
        if (!c.carrier) {
            bench.line().set_status(msr::cts | msr::dsr);
        }
        com_strip_parity = c.strip;
        EXPECT_EQ(com_read_char(), c.result);
        if (c.waiting.empty()) {
            EXPECT_FALSE(com_xoff_received) << "carrier loss ends a pause";
        }
    }
}

// The drain's call: what com_char_ready and com_read_char do for a waiting byte, in one.
TEST(ComTakeChar, TakesWaitingBytesAsReadCharDoesThenSaysNothingIsThere) {
    ComBench bench;
    bench.open_com1();
    bench.line().send(std::vector<std::uint8_t>{'A', 0xC1, 0xFF});
    bench.run_for(4 * bench.character_time());
    com_strip_parity = true;
    EXPECT_EQ(com_take_char(), 'A');
    EXPECT_EQ(com_take_char(), 0x41) << "parity stripped";
    com_strip_parity = false;
    // Stripping is off for this byte, as it would turn 0FFh into 7Fh. The value that means nothing
    // was received must therefore lie outside the range of a byte.
    EXPECT_EQ(com_take_char(), 0xFF) << "a received 0FFh is a byte like any other";
    bench.line().set_status(msr::cts | msr::dsr);
    // In the same state com_read_char would return 0E3h; this call leaves carrier loss for its
    // caller to find out.
    EXPECT_EQ(com_take_char(), com_nothing_received) << "no waiting, and no carrier-loss byte";
    EXPECT_EQ(com_rx_ring.count, 0);
}

// Without com_open only the kicks move the transmit ring on, and each take kicks as
// com_char_ready does; a take leaves interrupts on, whether anything was queued or not.
TEST(ComTakeChar, KicksTheTransmitterLikeCharReady) {
    ComBench bench;
    com_local = false;
    com_select_port(0);
    com_send(str("ab"));
    bench.run_for(3 * bench.character_time());
    EXPECT_EQ(bench.line().sent, (std::vector<std::uint8_t>{'a'}));
    // com_send's own kick sent 'a', leaving one byte. The first take hands over 'b', so the second
    // runs with an empty ring; each starts with interrupts off to show that the call itself turns
    // them on.
    for (int queued : {1, 0}) {
        SCOPED_TRACE(queued);
        EXPECT_EQ(com_tx_ring.count, queued);
        platform::interrupts_disable();
        EXPECT_EQ(com_take_char(), com_nothing_received);
        EXPECT_TRUE(bench.machine().interrupt_flag());
        bench.run_for(3 * bench.character_time());
    }
    EXPECT_EQ(bench.line().sent, (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(ComReadChar, WithCarrierWaitsForTheNextByte) {
    ComBench bench;
    bench.open_com1();
    // The byte arrives only if com_read_char lets the bench's clock run while it waits, since
    // nothing else moves the time on.
    bench.clock().schedule_in(50 * ms, [&] { bench.line().send("K"); });
    const base::Nanos start = bench.clock().now();
    EXPECT_EQ(com_read_char(), 'K');
    EXPECT_GE(bench.clock().now() - start, 50 * ms);
}

// --- Opening and closing ---

struct PortSnapshot {
    FarPtr vector;
    std::uint8_t lcr, mcr, ier, pic_mask;
    base::Nanos character_time;  // from the speed and the character format
};

PortSnapshot snapshot(ComBench& bench) {
    // Reading these registers changes nothing in the chip, so a snapshot can be taken while the
    // port is open.
    return {bench.machine().vector(com1_vector), com1_reg(bench, uart::lcr),
            com1_reg(bench, uart::mcr),          com1_reg(bench, uart::ier),
            bench.machine().pic().mask(),        bench.character_time()};
}

TEST(ComOpenClose, OpenInstallsTheHandlerAndCloseRestoresWhatOpenFound) {
    struct Case {
        bool local;
        std::uint8_t lines_after;  // DTR and RTS after close
    };
    const Case cases[] = {{false, mcr::dtr | mcr::rts}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local ? "local mode" : "local mode off");
        // 9600 bps, 7 bits, even parity: whatever the port had, the driver leaves it.
        pc::MachineConfig config;
        config.com_divisor = 12;
        config.com_lcr = uart::lcr_bits::wlen7 | uart::lcr_bits::parity | uart::lcr_bits::epar;
        ComBench bench(config);
        const PortSnapshot before = snapshot(bench);
        // OUT2 off and IRQ 4 masked are needed at the start; otherwise the later checks could not
        // show that com_open changed them.
        ASSERT_EQ(before.mcr & mcr::out2, 0);
        ASSERT_NE(before.pic_mask & pic::irq_bit(uart::com1.irq), 0);
        com_local = c.local;
        com_open(0);

        const PortSnapshot open = snapshot(bench);
        EXPECT_FALSE(open.vector == before.vector);
        EXPECT_FALSE(com_saved_vector.is_nil());
        EXPECT_EQ(open.ier, uart::ier_bits::rdi | uart::ier_bits::thri);
        EXPECT_NE(open.mcr & mcr::out2, 0);
        // Local mode still opens the port with handler and interrupts, but leaves DTR and RTS
        // down.
        EXPECT_EQ(open.mcr & (mcr::dtr | mcr::rts), c.lines_after);
        EXPECT_EQ(open.pic_mask & pic::irq_bit(uart::com1.irq), 0);
        EXPECT_EQ(open.lcr, before.lcr);
        EXPECT_EQ(open.character_time, before.character_time);

        // Another driver unmasks IRQ 3 while the port is open; that bit is not ours to undo.
        const std::uint8_t irq3 = pic::irq_bit(uart::com2.irq);
        platform::port_out(pic::mask_port, platform::port_in(pic::mask_port) & ~irq3);

        com_close();
        const PortSnapshot after = snapshot(bench);
        EXPECT_TRUE(after.vector == before.vector);
        EXPECT_TRUE(com_saved_vector.is_nil());
        EXPECT_EQ(after.lcr, before.lcr);
        EXPECT_EQ(after.character_time, before.character_time);
        EXPECT_EQ(after.ier, before.ier);
        EXPECT_EQ(after.mcr, before.mcr | c.lines_after) << "OUT2 back off, DTR and RTS kept";
        // com_close may set back only its own bit, 10h for IRQ 4. Writing back the whole mask
        // saved at the open would also mask IRQ 3 again.
        EXPECT_EQ(after.pic_mask, (before.pic_mask & ~irq3) & 0xFF);
        EXPECT_EQ(com_base, uart::com1.base) << "the port stays selected";
    }
}

TEST(ComOpenClose, CloseSendsWhatIsQueuedBeforeItPutsThePortBack) {
    ComBench bench;
    bench.open_com1();
    com_send(str("goodbye"));
    // The ring must drain before IER and the vector are put back, because no interrupt would fetch
    // the remaining bytes afterwards.
    com_close();
    EXPECT_EQ(com_tx_ring.count, 0);
    // Lets the last bytes out of the UART, which com_close does not wait for.
    bench.run_for(3 * bench.character_time());
    EXPECT_EQ(bench.line().sent, (std::vector<std::uint8_t>{'g', 'o', 'o', 'd', 'b', 'y', 'e'}));
}

TEST(ComOpenClose, CloseWithoutAnOpenPortTouchesNothing) {
    struct Case {
        const char* name;
        bool open_and_close_first;
    };
    for (const Case& c : {Case{"never opened", false}, Case{"second close", true}}) {
        SCOPED_TRACE(c.name);
        ComBench bench;
        if (c.open_and_close_first) {
            bench.open_com1();
            com_close();
        }
        int touches = 0;
        // Installed after the first open and close, so that only the accesses of the close under
        // test are counted.
        bench.machine().on_touch = [&](std::uint64_t) { ++touches; };
        com_close();
        EXPECT_EQ(touches, 0);
    }
}

TEST(ComOpenClose, IndexOutsideThePortTableIsIgnored) {
    for (int16_t index : {int16_t{2}, int16_t{-2}, int16_t{8}, int16_t{-49}}) {
        ComBench bench;
        int touches = 0;
        bench.machine().on_touch = [&](std::uint64_t) { ++touches; };
        // Rules out local mode as the reason why the port is left alone.
        com_local = false;
        com_open(index);
        EXPECT_EQ(touches, 0) << index;
        EXPECT_TRUE(com_saved_vector.is_nil()) << index;
        EXPECT_EQ(com_base, com_no_port) << index;
    }
}

TEST(ComOpenClose, OpeningTwiceStillRestoresTheStateBeforeTheFirstOpen) {
    ComBench bench;
    const PortSnapshot before = snapshot(bench);
    bench.open_com1();
    // By now the vector points to the driver's own handler. Saving it again as the old one would
    // make com_close leave that handler installed.
    bench.open_com1();
    com_close();
    const PortSnapshot after = snapshot(bench);
    EXPECT_TRUE(after.vector == before.vector);
    EXPECT_EQ(after.mcr & mcr::out2, 0);
    EXPECT_EQ(after.ier, before.ier);
    EXPECT_EQ(after.pic_mask, before.pic_mask);
}

// Every way out after com_open puts the port back, not only the setup's own endings.
void report_port_at_exit(ComBench& bench, const PortSnapshot& before) {
    // before is copied because the callback runs after this function has returned; bench is held
    // by reference and must still exist when the program ends.
    bench.machine().on_terminate = [&bench, before](std::uint8_t code) {
        const PortSnapshot now = snapshot(bench);
        // DTR and RTS stay raised, as the open left them.
        const bool restored = now.vector == before.vector && now.lcr == before.lcr &&
                              now.mcr == (before.mcr | mcr::dtr | mcr::rts) &&
                              now.ier == before.ier && now.pic_mask == before.pic_mask;
        std::fprintf(stderr, "exit %d, port %s\n", code, restored ? "restored" : "left open");
        // Ends the child process at once with code 0, whatever code the program ended with. That
        // code is passed on in the message instead, so each case is told apart by its text.
        std::_Exit(0);
    };
}

TEST(ComOpenCloseDeathTest, EveryEndingRestoresThePort) {
    struct Case {
        const char* name;
        void (*run)(ComBench&);  // opens the port and ends the program
        const char* report;
    };
    const Case cases[] = {
        {"halt",
         [](ComBench& bench) {
             bench.open_com1();
             halt(0);
         },
         "exit 0, port restored"},
        {"run-time error",
         [](ComBench& bench) {
             bench.open_com1();
             run_error(error_heap_overflow, nil_far_ptr);
         },
         "exit 203, port restored"},
        {"Ctrl-Break",
         [](ComBench& bench) {
             bench.open_com1();
             install_break_handler();
             text_startup();
             // The key press only leaves the break pending. It is noticed when the text output
             // reaches DOS, which is why something is written before halt.
             bench.machine().keyboard().ctrl_break();
             text_write_str(output_stream, "x");
             text_writeln_end(output_stream);
             halt(1);  // not reached when the break ends the program first
         },
         "exit 255, port restored"},
        // The vector is saved and about to be set; the registers are not saved yet.
        {"Ctrl-Break noticed while the open sets the vector",
         [](ComBench& bench) {
             install_break_handler();
             bool noticed = false;
             bench.machine().on_touch = [&](std::uint64_t) {
                 // Picks the moment between two steps of the open: the old vector is already
                 // saved, but IER is still 0. The flag is set before the break is raised because
                 // ending the program closes the port, and those accesses call this function
                 // again.
                 if (!noticed && !com_saved_vector.is_nil() && com1_reg(bench, uart::ier) == 0) {
                     noticed = true;
                     bench.machine().ctrl_break_noticed();
                 }
             };
             bench.open_com1();
             halt(1);  // not reached when the break ends the program first
         },
         "exit 255, port restored"},
    };
    for (const Case& c : cases) {
        // The body runs in a child process, so ending the program there does not end the tests.
        // The bench is built inside it, and the child's error output must match the report.
        EXPECT_EXIT(
            {
                pc::MachineConfig config;
                config.stdout_is_console = true;  // each write statement reaches DOS
                ComBench bench(config);
                const PortSnapshot before = snapshot(bench);
                report_port_at_exit(bench, before);
                c.run(bench);
            },
            testing::ExitedWithCode(0), c.report)
            << c.name;
    }
}

}  // namespace
