#include "lines/sim_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uart_regs.h"
#include "support/line_recorder.h"

namespace {

using base::Nanos;
using lines::ModemProfile;
using lines::SimModem;
namespace mcr_bits = uart::mcr_bits;
namespace msr_bits = uart::msr_bits;

constexpr Nanos answer_wait = 100 * base::nanos_per_ms;

// The modem with the PC's side of the line as a recorder; bytes go over instantly, so what
// is checked is the modem's own timing.
class SimModemTest : public ::testing::Test {
  protected:
    void power_on(ModemProfile profile) {
        modem = std::make_unique<SimModem>(profile);
        modem->attach(pc, clock);
        modem->set_control(mcr_bits::dtr | mcr_bits::rts);
    }

    // Types the bytes and returns everything the modem sends within answer_wait.
    std::string type(const std::string& bytes) {
        for (char c : bytes)
            modem->transmit(static_cast<std::uint8_t>(c));
        clock.advance_by(answer_wait);
        return take();
    }
    std::string take() {
        std::string received = pc.received;
        pc.received.clear();
        return received;
    }

    void drop_dtr_for(Nanos time) {
        modem->set_control(mcr_bits::rts);
        clock.advance_by(time);
        modem->set_control(mcr_bits::dtr | mcr_bits::rts);
        clock.advance_by(answer_wait);
    }

    base::Clock clock{base::ClockMode::virtual_time};
    test_support::LineRecorder pc;
    std::unique_ptr<SimModem> modem;
};

const std::string setup_lines[] = {"AT&f\r", "ATS7=60E0M0X7\r", "AT&H3&R2&S1&B1&K0&W\r"};

// The setup's three lines against each profile, byte for byte.
TEST_F(SimModemTest, SetupLinesAreAnsweredPerProfile) {
    struct Case {
        ModemProfile profile;
        std::string answers[3];
    };
    const Case cases[] = {
        {ModemProfile::standard, {"AT&f\r\r\nOK\r\n", "ATS7=60E0M0X7\r\r\nOK\r\n", "\r\nOK\r\n"}},
        {ModemProfile::v250, {"AT&f\r\r\nOK\r\n", "ATS7=60E0M0X7\r\r\nERROR\r\n", "\r\nOK\r\n"}},
        {ModemProfile::reject, {"AT&f\r\r\nOK\r\n", "ATS7=60E0M0X7\r\r\nOK\r\n", "\r\nERROR\r\n"}},
        {ModemProfile::silent, {"", "", ""}},
        {ModemProfile::ring, {"AT&f\r\r\nOK\r\n", "ATS7=60E0M0X7\r\r\nOK\r\n", "\r\nOK\r\n"}},
    };
    for (const Case& c : cases) {
        power_on(c.profile);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(type(setup_lines[i]), c.answers[i])
                << "profile " << int(c.profile) << ", line " << i + 1;
        }
    }
}

TEST_F(SimModemTest, SetupStoresItsProfileOnlyWhereTheLineReachesAmpersandW) {
    struct Case {
        ModemProfile profile;
        bool stored;
    };
    for (const Case& c : {Case{ModemProfile::standard, true}, Case{ModemProfile::v250, false},
                          Case{ModemProfile::reject, false}}) {
        power_on(c.profile);
        for (const std::string& line : setup_lines)
            type(line);
        const lines::ModemSettings& stored = modem->stored();
        EXPECT_EQ(stored == lines::ModemSettings::factory(), !c.stored) << int(c.profile);
        if (c.stored) {
            EXPECT_EQ(stored.s[7], 60);
            EXPECT_FALSE(stored.echo);
            EXPECT_EQ(stored.result_level, 7);
            const std::array<std::uint8_t, 5> vendor{3, 2, 1, 1, 0};
            EXPECT_EQ(stored.vendor, vendor);
        }
    }
}

// A plain line answers after the processing time, a reset once the reset is over.
TEST_F(SimModemTest, EchoIsImmediateAndTheResultFollowsTheProcessingTime) {
    const std::pair<std::string, Nanos> cases[] = {{"AT", SimModem::processing_time},
                                                   {"ATZ", SimModem::reset_time}};
    for (const auto& [line, answer_time] : cases) {
        power_on(ModemProfile::standard);
        for (char c : line + "\r")
            modem->transmit(static_cast<std::uint8_t>(c));
        EXPECT_EQ(take(), line + "\r");
        clock.advance_by(answer_time - 1);
        EXPECT_EQ(take(), "") << line;
        clock.advance_by(1);
        EXPECT_EQ(take(), "\r\nOK\r\n") << line;
    }
}

// Sequences of lines typed one after the other, each with the exact bytes it brings back.
TEST_F(SimModemTest, CommandLinesAnswerAsAHayesModem) {
    struct Step {
        std::string typed, answer;
    };
    const std::vector<std::vector<Step>> cases = {
        // echo off takes effect after its own line
        {{"ATE0\r", "ATE0\r\r\nOK\r\n"},
         {"AT\r", "\r\nOK\r\n"},
         {"ATE1\r", "\r\nOK\r\n"},
         {"at\r", "at\r\r\nOK\r\n"}},
        // numeric results, and A/ repeating the last line
        {{"ATV0\r", "ATV0\r0\r"},
         {"ATX9\r", "ATX9\r4\r"},
         {"A/", "A/4\r"},
         {"ATV1\r", "ATV1\r\r\nOK\r\n"}},
        // quiet: no results at all, echo still on
        {{"ATQ1\r", "ATQ1\r"}, {"ATY\r", "ATY\r"}, {"ATQ0\r", "ATQ0\r\r\nOK\r\n"}},
        // BS takes back a character; the line then turns echo off
        {{"ATE5\b0\r", "ATE5\b0\r\r\nOK\r\n"}, {"AT\r", "\r\nOK\r\n"}},
        // S-registers
        {{"ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
         {"ATS7=60S7?\r", "ATS7=60S7?\r\r\n060\r\n\r\nOK\r\n"},
         {"ATS7=256\r", "ATS7=256\r\r\nERROR\r\n"},
         {"ATS7\r", "ATS7\r\r\nERROR\r\n"}},
        // identification; unknown commands; text that is no command line
        {{"ATI0\r", "ATI0\r\r\n14400\r\n\r\nOK\r\n"},
         {"ATJ\r", "ATJ\r\r\nERROR\r\n"},
         {"hello\r", "hello\r"},
         {"aT&Q\r", "aT&Q\r\r\nERROR\r\n"}},
        // an error stops the line: E0 before it applies, E1 after it does not
        {{"ATE0X8E1\r", "ATE0X8E1\r\r\nERROR\r\n"}, {"AT\r", "\r\nOK\r\n"}},
    };
    for (const auto& steps : cases) {
        power_on(ModemProfile::standard);
        for (const Step& step : steps)
            EXPECT_EQ(type(step.typed), step.answer);
    }
}

TEST_F(SimModemTest, V250EndsALineAtAnUnknownAmpersandCommand) {
    power_on(ModemProfile::v250);
    EXPECT_EQ(type("ATE0&K3E1\r"), "ATE0&K3E1\r\r\nOK\r\n");
    EXPECT_EQ(type("AT\r"), "\r\nOK\r\n") << "E1 after &K was never read";
    EXPECT_EQ(type("ATX4\r"), "\r\nOK\r\n");
}

TEST_F(SimModemTest, ZRestoresTheStoredProfileAndFactoryDoesNotTouchIt) {
    power_on(ModemProfile::standard);
    EXPECT_EQ(type("ATS7=60V0&W\r"), "ATS7=60V0&W\r0\r");
    EXPECT_EQ(type("AT&F\r"), "AT&F\r\r\nOK\r\n");
    EXPECT_EQ(type("ATS7?\r"), "ATS7?\r\r\n050\r\n\r\nOK\r\n");
    EXPECT_EQ(type("ATZ\r"), "ATZ\r0\r");
    EXPECT_EQ(type("ATS7?\r"), "ATS7?\r060\r\n0\r");
}

TEST_F(SimModemTest, DtrDropActsPerAmpersandD) {
    struct Case {
        std::string setting;
        Nanos low_time;
        bool resets;  // back to the stored profile, where echo is on
    };
    const Case cases[] = {
        {"AT&D0E0\r", 200 * base::nanos_per_ms, false},
        {"AT&D2E0\r", 200 * base::nanos_per_ms, false},
        {"AT&D3E0\r", 200 * base::nanos_per_ms, true},
        {"AT&D3E0\r", SimModem::dtr_drop_time / 2, false},  // a glitch, not a drop
    };
    for (const Case& c : cases) {
        power_on(ModemProfile::standard);
        type(c.setting);
        drop_dtr_for(c.low_time);
        EXPECT_EQ(type("AT\r"), c.resets ? "AT\r\r\nOK\r\n" : "\r\nOK\r\n") << c.setting;
    }
}

// Without a telephone line every call attempt fails: dial tone detection (X2, X4 up) fails
// fast, blind dialling waits S7 for a carrier. DTR with &D2 or a key ends the attempt.
TEST_F(SimModemTest, CallAttemptsFail) {
    struct Case {
        std::string command;
        std::string interruption;  // "dtr", a key, or nothing
        Nanos when;
        std::string result;
    };
    const Nanos s = base::nanos_per_second;
    const Case cases[] = {
        {"ATD5551234\r", "", 2 * s, "\r\nNO DIAL TONE\r\n"},
        {"ATX1S7=30D5551234\r", "", 32 * s, "\r\nNO CARRIER\r\n"},
        {"ATS7=20A\r", "", 20 * s, "\r\nNO CARRIER\r\n"},
        {"ATX1D5551234\r", "dtr", 1 * s, "\r\nNO CARRIER\r\n"},
        {"ATX1D5551234\r", "x", 1 * s, "\r\nNO CARRIER\r\n"},
    };
    for (const Case& c : cases) {
        power_on(ModemProfile::standard);
        type("ATE0\r");
        for (char ch : c.command)
            modem->transmit(static_cast<std::uint8_t>(ch));
        const Nanos start = clock.now();
        if (c.interruption == "dtr") {
            clock.advance_to(start + c.when - SimModem::dtr_drop_time);
            modem->set_control(mcr_bits::rts);
        }
        clock.advance_to(start + c.when - 1);
        EXPECT_EQ(take(), "") << c.command;
        clock.advance_to(start + c.when);
        if (c.interruption.size() == 1)
            modem->transmit(static_cast<std::uint8_t>(c.interruption[0]));
        EXPECT_EQ(take(), c.result) << c.command;
    }
}

TEST_F(SimModemTest, DcdFollowsAmpersandC) {
    power_on(ModemProfile::standard);
    EXPECT_EQ(modem->initial_status(), msr_bits::cts | msr_bits::dsr);
    type("AT&C0\r");
    type("AT&C1\r");
    const std::vector<std::uint8_t> expected{msr_bits::cts | msr_bits::dsr | msr_bits::dcd,
                                             msr_bits::cts | msr_bits::dsr};
    EXPECT_EQ(pc.statuses, expected);
}

TEST_F(SimModemTest, RingProfileRingsWithRiPulsing) {
    power_on(ModemProfile::ring);
    clock.advance_to(SimModem::ring_period - 1);
    EXPECT_EQ(take(), "");
    clock.advance_to(SimModem::ring_period);
    EXPECT_EQ(take(), "\r\nRING\r\n");
    EXPECT_EQ(pc.statuses, std::vector<std::uint8_t>{msr_bits::cts | msr_bits::dsr | msr_bits::ri});
    clock.advance_to(SimModem::ring_period + SimModem::ring_on_time);
    EXPECT_EQ(pc.statuses.back(), msr_bits::cts | msr_bits::dsr);
    clock.advance_to(2 * SimModem::ring_period);
    EXPECT_EQ(take(), "\r\nRING\r\n");
    EXPECT_EQ(type("ATS1?\r"), "ATS1?\r\r\n002\r\n\r\nOK\r\n") << "S1 counts the rings";
}

TEST_F(SimModemTest, OverlongLineAnswersError) {
    power_on(ModemProfile::standard);
    type("ATE0\r");
    EXPECT_EQ(type("AT" + std::string(300, ' ') + "\r"), "\r\nERROR\r\n");
    EXPECT_EQ(type("AT\r"), "\r\nOK\r\n");
}

}  // namespace
