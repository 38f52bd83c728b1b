// Randomized interleavings of the serial handler with the main program. Line bytes (special
// ones among them) land and CTS changes at random touches of the machine, so the handler runs
// at every point where the main program reaches the hardware. The rings must
// stay consistent throughout, and no byte may be lost, doubled or reordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/uart_regs.h"
#include "serial/com.h"
#include "support/com_bench.h"

namespace {

using test_support::ComBench;
using Bytes = std::vector<std::uint8_t>;
namespace msr = uart::msr_bits;

constexpr std::uint8_t xoff = 0x13;

// The bytes that land, in this order, round after round. Those with a meaning of their own to
// the handler meet each other: XOFF twice, XOFF then 0Bh, XOFF then 0E3h, XOFF then a plain byte.
constexpr std::uint8_t received_round[] = {'a',  xoff, xoff, 'b',  xoff, 0x0B, 0x11, 0xE3, 'c',
                                           0x0B, 'd',  0xFF, xoff, 0xE3, 'e',  xoff, 'f',  'g'};
// What the receive ring is given of one round: XOFF, the byte that ends its pause, 0Bh and
// 0E3h are not stored.
const Bytes stored_of_a_round = {'a', 'b', 0x11, 'c', 'd', 0xFF, 'e', 'g'};

// Count, indices and capacity agree.
::testing::AssertionResult ring_consistent(const com_ring& ring) {
    const bool in_range = ring.count >= 0 && ring.count <= com_ring_size && ring.head >= 1 &&
                          ring.head <= com_ring_size && ring.tail >= 1 &&
                          ring.tail <= com_ring_size;
    const int span = (ring.head - ring.tail + com_ring_size) % com_ring_size;
    if (in_range && span == ring.count % com_ring_size) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "head " << ring.head << " tail " << ring.tail << " count " << ring.count;
}

Bytes repeated(const Bytes& round, std::size_t times) {
    Bytes all;
    for (std::size_t i = 0; i < times; ++i) {
        all.insert(all.end(), round.begin(), round.end());
    }
    return all;
}

bool is_subsequence(const Bytes& part, const Bytes& whole) {
    auto it = whole.begin();
    for (std::uint8_t byte : part) {
        it = std::find(it, whole.end(), byte);
        if (it == whole.end()) {
            return false;
        }
        ++it;
    }
    return true;
}

struct Interleaving {
    std::uint32_t seed;
    bool cts_handshake;
};

class RingInterleave : public ::testing::TestWithParam<Interleaving> {};

TEST_P(RingInterleave, RingsStayConsistentAndBytesKeepTheirOrder) {
    const Interleaving run = GetParam();
    std::mt19937 random(run.seed);
    ComBench bench;
    bench.open_com1();
    com_cts_handshake = run.cts_handshake;

    Bytes injected, taken, queued;
    int bad_touches = 0;
    bench.machine().on_touch = [&](std::uint64_t) {
        if (!ring_consistent(com_rx_ring) || !ring_consistent(com_tx_ring)) {
            ++bad_touches;
        }
        const unsigned roll = random() % 100;
        // A byte lands only where an interrupt can come in at once: two bytes landing while
        // interrupts are off would overrun the UART, which no driver can prevent.
        if (roll < 6 && bench.machine().interrupt_flag()) {
            const std::uint8_t byte = received_round[injected.size() % std::size(received_round)];
            injected.push_back(byte);
            bench.line().send(Bytes{byte});
            // The byte lands in the UART during this very access, so its interrupt comes in
            // between this access and the main program's next step.
            bench.clock().advance_by(bench.character_time());
        } else if (roll == 6 && run.cts_handshake) {
            bench.line().set_status(bench.line().status() ^ msr::cts);
        }
    };

    // Sequence numbers make every queued byte distinct, so order and duplicates show.
    std::uint8_t next_out = 0;
    for (int step = 0; step < 20000; ++step) {
        switch (random() % 4) {
            case 0: {
                String255 text;
                text.length = static_cast<uint8_t>(random() % 8);
                for (uint8_t i = 0; i < text.length; ++i) {
                    text.chars[i] = static_cast<char>(next_out);
                    queued.push_back(next_out++);
                }
                com_send(text);
                break;
            }
            case 1:
                while (com_char_ready()) {
                    taken.push_back(com_read_char());
                }
                break;
            case 2:
                com_flush();
                break;
            default:
                bench.run_for(static_cast<base::Nanos>(random() % 5) * bench.character_time());
                break;
        }
        ASSERT_TRUE(ring_consistent(com_rx_ring)) << "step " << step;
        ASSERT_TRUE(ring_consistent(com_tx_ring)) << "step " << step;
    }
    bench.machine().on_touch = nullptr;
    bench.line().set_status(msr::cts | msr::dsr | msr::dcd);
    // The last round is finished whole, so what is stored is a number of whole rounds.
    while (injected.size() % std::size(received_round) != 0) {
        injected.push_back(received_round[injected.size() % std::size(received_round)]);
        bench.line().send(Bytes{injected.back()});
    }
    // Injected bytes queue at the far end and reach the UART at the line's pace.
    bench.run_for(static_cast<base::Nanos>(injected.size() + 10) * bench.character_time());
    while (com_char_ready()) {
        taken.push_back(com_read_char());
    }
    com_flush();
    bench.run_for(2 * bench.character_time());

    EXPECT_EQ(bad_touches, 0);
    ASSERT_GT(injected.size(), 0u);
    EXPECT_EQ(taken, repeated(stored_of_a_round, injected.size() / std::size(received_round)));
    // Aborts drop queued bytes, and sequence numbers repeat every 256: compare in windows.
    const Bytes& sent = bench.line().sent;
    EXPECT_LE(sent.size(), queued.size());
    EXPECT_TRUE(is_subsequence(sent, queued));
    for (std::size_t i = 1; i < sent.size(); ++i) {
        ASSERT_NE(sent[i], sent[i - 1]) << "byte sent twice at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RingInterleave,
                         ::testing::Values(Interleaving{1, false}, Interleaving{2, false},
                                           Interleaving{3, true}, Interleaving{4, true},
                                           Interleaving{20261222, false}));

}  // namespace
