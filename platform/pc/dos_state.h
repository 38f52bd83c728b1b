// What DOS keeps for the program: the command tail and environment block it was started
// with, and the time of day, which DOS counts from its start time by the BIOS timer's ticks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/environment_block.h"

namespace pc {

class DosState {
  public:
    // start_hundredths: the time of day at power-on, in hundredths since midnight (any value;
    // it is taken modulo the day).
    DosState(const std::vector<std::string>& args, const std::vector<std::string>& environment,
             std::int32_t start_hundredths);

    // The command tail as DOS builds it in the PSP: a blank, then the words separated by
    // single blanks, at most 126 characters.
    const std::string& command_tail() const { return command_tail_; }
    // The environment block: NAME=value strings each closed by NUL, the block by a further NUL,
    // as much of the configured environment as DOS holds.
    const std::string& environment_block() const { return environment_.bytes; }
    // The names of the configured variables that the block could not hold.
    const std::vector<std::string>& environment_left_out() const { return environment_.left_out; }
    // Hands the program a block as it is, as a parent that passes its own environment segment
    // may, whatever it holds.
    void set_environment_block(std::string bytes) { environment_.bytes = std::move(bytes); }

    // DOS's time of day in hundredths: the start time plus the whole timer ticks elapsed.
    std::int32_t time_hundredths(std::uint64_t timer_ticks) const;

  private:
    std::string command_tail_;
    EnvironmentBlock environment_;
    std::int32_t start_time_ = 0;
};

}  // namespace pc
