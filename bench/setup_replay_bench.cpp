// How fast the virtual clock replays the longest ordinary run: the setup against a modem that
// never answers (four reset cycles and their timeouts, about 20 s of modem time), with the
// process start and end included. The figure "speedup" is modem time per wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "quiet_run.h"

namespace {

const std::string program = std::string(TRELLMOD_BINARY_DIR) + "/trellmod";

// Runs trellmod with its output thrown away; returns its exit status.
int run_trellmod(const std::vector<std::string>& args) {
    return bench::run_quietly(program, args);
}

// The run ends without an answer from the modem; --exit-status=dos keeps the DOS program's own
// code, 0, so that any other ending shows as a failure.
const std::vector<std::string> silent_run = {"--clock=virtual", "--com1=sim:silent", "--com2=none",
                                             "--keys=enter",    "--exit-status=dos", "1"};

void BM_NotRespondingRun(benchmark::State& state) {
    const double modem_time = bench::modem_seconds(program, silent_run);
    if (modem_time <= 0) {
        state.SkipWithError("the traced run failed or left no trace; is trellmod built?");
        return;
    }
    double wall_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = run_trellmod(silent_run);
        wall_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("trellmod did not end with exit code 0");
            return;
        }
    }
    state.counters["modem_s"] = modem_time;
    // Modem seconds replayed per wall-clock second, process start and end included.
    state.counters["speedup"] = modem_time * static_cast<double>(state.iterations()) / wall_seconds;
}

BENCHMARK(BM_NotRespondingRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
