// The program run a second time in the same process, as the software PC's in-process runs
// do: the port's restore at exit is registered again by the second open, after the first
// run's ending used it up, and added only once however often the port is opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/pc/uart8250.h"
#include "platform/pic_regs.h"
#include "platform/uart_regs.h"
#include "serial/com.h"
#include "support/com_bench.h"
#include "text/program_end.h"

namespace {

using test_support::ComBench;

constexpr std::uint8_t com1_vector = pic::irq_vector(uart::com1.irq);

// Thrown out of the first run's ending, so that the process goes on to a second run.
struct FirstRunEnded {};

bool port_restored(ComBench& bench, FarPtr vector_before) {
    pc::Uart8250& uart = bench.machine().uart(0);
    return bench.machine().vector(com1_vector) == vector_before && uart.read(uart::ier) == 0 &&
           (uart.read(uart::mcr) & uart::mcr_bits::out2) == 0 &&
           (bench.machine().pic().mask() & pic::irq_bit(uart::com1.irq)) != 0;
}

TEST(ComRunAgainDeathTest, TheSecondRunsEndingStillRestoresThePort) {
    EXPECT_EXIT(
        {
            {
                ComBench first;
                first.machine().on_terminate = [](std::uint8_t) { throw FirstRunEnded{}; };
                first.open_com1();
                first.open_com1();  // opened twice: the restore must still run once only
                try {
                    halt(0);
                } catch (const FirstRunEnded&) {
                }
            }
            ComBench second;
            const FarPtr vector_before = second.machine().vector(com1_vector);
            second.machine().on_terminate = [&](std::uint8_t code) {
                std::fprintf(stderr, "exit %d, port %s\n", code,
                             port_restored(second, vector_before) ? "restored" : "left open");
                std::_Exit(0);
            };
            second.open_com1();
            halt(7);  // no com_close: only the exit procedure can put the port back
        },
        testing::ExitedWithCode(0), "exit 7, port restored");
}

TEST(ExitProcs, ARegisteredProcedureIsNotAddedAgain) {
    EXPECT_EXIT(
        {
            ComBench bench;
            static int runs = 0;
            const ExitProc counted = [] { ++runs; };
            bench.machine().on_terminate = [](std::uint8_t) {
                std::fprintf(stderr, "ran %d\n", runs);
                std::_Exit(0);
            };
            EXPECT_TRUE(add_exit_proc(counted));
            EXPECT_TRUE(add_exit_proc(counted));
            halt(0);
        },
        testing::ExitedWithCode(0), "ran 1\n");
}

}  // namespace
