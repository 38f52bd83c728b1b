// The start-up cost of trellmod, against a copy of it linked the plain way (libstdc++, libgcc
// and libm as shared libraries) in the same run. Runs of the two alternate, so that whatever
// else loads the machine falls on both alike.
//   - A program that does nothing (/bin/true): what starting any process costs here.
//   - The success run on the virtual clock (the built-in simulated modem, the key y): modem
//     time per wall time, the median of RUNS runs, process start and end included.
//   - A bank of BANK_LINES simulated modems on the virtual clock: wall time, the median (and
//     the lowest and highest) of BANKS banks.
// Prints the figures and the ratios; it never fails on speed, only when a run does not succeed.
//   startup_bench [BUILD_DIR] [RUNS] [BANKS]        (defaults: build, 400, 15)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiet_run.h"

namespace {

constexpr int bank_lines = 256;

struct Program {
    const char* name;
    std::string path;
    bool runs_bank;  // false: the floor, which runs no modem setup
    std::vector<double> run_ms;
    std::vector<double> bank_ms;
};

// Runs path with args quietly; returns its exit status (-1 when it could not start or did not
// exit) and adds its wall time to elapsed_ms.
int run(const std::string& path, const std::vector<std::string>& args, double& elapsed_ms) {
    const auto start = std::chrono::steady_clock::now();
    const int status = bench::run_quietly(path, args);
    if (status >= 0) {
        elapsed_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    return status;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double lowest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double highest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

bool fail(const char* what, const Program& program) {
    std::fprintf(stderr, "FAIL: %s of %s did not succeed\n", what, program.path.c_str());
    return false;
}

// One success run and, every bank_every rounds, one bank of each program in turn.
bool measure(std::vector<Program>& programs, int runs, int banks,
             const std::vector<std::string>& success_run, const std::vector<std::string>& bank) {
    const std::vector<std::string> no_args;
    const int bank_every = std::max(1, runs / std::max(1, banks));
    for (int round = 0; round < runs; ++round) {
        for (Program& program : programs) {
            double ms = 0;
            if (run(program.path, program.runs_bank ? success_run : no_args, ms) != 0) {
                return fail("the success run", program);
            }
            program.run_ms.push_back(ms);
        }
        if (round % bank_every != 0 || static_cast<int>(programs[0].bank_ms.size()) >= banks) {
            continue;
        }
        for (Program& program : programs) {
            double ms = 0;
            if (!program.runs_bank) {
                continue;
            }
            if (run(program.path, bank, ms) != 0) {
                return fail("the bank", program);
            }
            program.bank_ms.push_back(ms);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string build = argc > 1 ? argv[1] : "build";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 400;
    const int banks = argc > 3 ? std::atoi(argv[3]) : 15;
    std::vector<Program> programs = {
        {"trellmod", build + "/trellmod", true, {}, {}},
        {"baseline (plain link)", build + "/bench/trellmod_dynamic_baseline", true, {}, {}},
        {"floor (/bin/true)", "/bin/true", false, {}, {}},
    };
    for (const Program& program : programs) {
        if (access(program.path.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "no %s: build first\n", program.path.c_str());
            return 2;
        }
    }
    const std::vector<std::string> success_run = {"--clock=virtual", "--keys=y", "--com1=sim",
                                                  "--com2=none", "1"};
    std::vector<std::string> bank = {"--clock=virtual", "--yes"};
    bank.insert(bank.end(), bank_lines, "sim");

    const double modem_s = bench::modem_seconds(programs[0].path, success_run);
    if (modem_s <= 0) {
        return fail("the traced success run", programs[0]) ? 0 : 1;
    }
    if (!measure(programs, runs, banks, success_run, bank)) {
        return 1;
    }
    std::printf("success run: %.3f s of modem time; median of %d runs each\n", modem_s, runs);
    for (const Program& program : programs) {
        const double ms = median(program.run_ms);
        if (program.runs_bank) {
            std::printf("  %-22s %7.3f ms  %7.0f x real time\n", program.name, ms,
                        modem_s * 1000 / ms);
        } else {
            std::printf("  %-22s %7.3f ms  (no modem setup: starting a process)\n", program.name,
                        ms);
        }
    }
    const double run_ratio = median(programs[1].run_ms) / median(programs[0].run_ms);
    std::printf("  trellmod is %.2f times as fast as the baseline\n", run_ratio);
    std::printf("bank of %d simulated lines on the virtual clock: median of %d banks each\n",
                bank_lines, banks);
    for (const Program& program : programs) {
        if (!program.runs_bank) {
            continue;
        }
        const double ms = median(program.bank_ms);
        std::printf(
            "  %-22s %7.1f ms wall  %5.2f ms a line  %5.1f times one success run"
            "  (min %.1f, max %.1f)\n",
            program.name, ms, ms / bank_lines, ms / median(program.run_ms), lowest(program.bank_ms),
            highest(program.bank_ms));
    }
    const double bank_ratio = median(programs[1].bank_ms) / median(programs[0].bank_ms);
    std::printf("  trellmod's bank is %.2f times as fast as the baseline's\n", bank_ratio);
    return 0;
}
