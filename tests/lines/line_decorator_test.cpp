// A decorator passes every call through, both ways, and an observer stacked on a line sees
// what it watches without forwarding the rest by hand.
#include "lines/line_decorator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/uart_regs.h"
#include "support/line_recorder.h"

namespace {

namespace msr_bits = uart::msr_bits;

// The far end: it keeps what the PC's side sends and can send to whatever it is attached to.
struct FarEnd : base::LineBackend {
    std::vector<std::string>* calls;
    base::LineReceiver* receiver = nullptr;
    std::string sent;
    bool takes = true;
    bool died = false;

    explicit FarEnd(std::vector<std::string>& log) : calls(&log) {}
    void attach(base::LineReceiver& r, base::Clock& /*clock*/) override { receiver = &r; }
    base::Status acquire() override {
        calls->push_back("acquire");
        return base::fail("busy");
    }
    base::Status open() override {
        calls->push_back("open");
        return {};
    }
    void close() override { calls->push_back("close"); }
    bool transmit(std::uint8_t byte) override {
        if (takes) sent.push_back(static_cast<char>(byte));
        return takes;
    }
    void set_control(std::uint8_t mcr_lines) override {
        calls->push_back("control " + std::to_string(mcr_lines));
    }
    void set_format(const base::LineFormat& format) override {
        calls->push_back("format " + std::to_string(format.bits_per_second));
    }
    int poll_fd() const override { return 7; }
    void poll() override { calls->push_back("poll"); }
    std::uint8_t initial_status() const override { return msr_bits::dsr; }
    bool lost() const override { return died; }
};

// Watches only what the far end sends toward the PC.
struct ReceiveWatcher : lines::LineDecorator {
    using LineDecorator::LineDecorator;
    std::string seen;
    std::vector<std::size_t> room_seen;
    void line_receive(std::uint8_t byte) override {
        seen.push_back(static_cast<char>(byte));
        room_seen.push_back(receive_room());
        LineDecorator::line_receive(byte);
    }
};

// Watches only what the PC sends.
struct TransmitWatcher : lines::LineDecorator {
    using LineDecorator::LineDecorator;
    std::string seen;
    bool transmit(std::uint8_t byte) override {
        seen.push_back(static_cast<char>(byte));
        return LineDecorator::transmit(byte);
    }
};

TEST(LineDecorator, StackedObserversPassEveryCallThroughBothWays) {
    std::vector<std::string> calls;
    auto far = std::make_unique<FarEnd>(calls);
    FarEnd& far_end = *far;
    auto receiving = std::make_unique<ReceiveWatcher>(std::move(far));
    ReceiveWatcher& watcher = *receiving;
    TransmitWatcher line(std::move(receiving));
    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc_side;
    pc_side.room = 2;
    line.attach(pc_side, clock);

    // Toward the far end.
    EXPECT_FALSE(line.acquire().ok());
    EXPECT_TRUE(line.open().ok());
    line.set_control(uart::mcr_bits::dtr);
    line.set_format({2400, 8, 'N', 1});
    line.poll();
    line.close();
    EXPECT_EQ(calls, (std::vector<std::string>{"acquire", "open", "control 1", "format 2400",
                                               "poll", "close"}));
    EXPECT_TRUE(line.transmit('A'));
    far_end.takes = false;
    EXPECT_FALSE(line.transmit('B')) << "a refusal reaches the PC";
    EXPECT_EQ(far_end.sent, "A");
    EXPECT_EQ(line.seen, "AB");
    EXPECT_EQ(line.poll_fd(), 7);
    EXPECT_EQ(line.initial_status(), msr_bits::dsr);
    EXPECT_FALSE(line.lost());
    far_end.died = true;
    EXPECT_TRUE(line.lost());

    // Toward the PC: the far end reaches the PC through both decorators, and asks the PC's
    // room through them.
    ASSERT_NE(far_end.receiver, nullptr);
    EXPECT_EQ(far_end.receiver->receive_room(), 2u);
    for (const char c : std::string("OK\r")) {
        far_end.receiver->line_receive(static_cast<std::uint8_t>(c));
    }
    far_end.receiver->line_status(msr_bits::dcd);
    EXPECT_EQ(watcher.seen, "OK\r");
    EXPECT_EQ(watcher.room_seen, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(pc_side.received, "OK") << "the PC's queue was full for the last byte";
    EXPECT_EQ(pc_side.statuses, std::vector<std::uint8_t>{msr_bits::dcd});
}

}  // namespace
