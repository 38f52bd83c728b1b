/*
 * Builds the DOS command tail and turns elapsed timer ticks into a time of day, counted from a
 * start time kept within one day.
 */
#include "platform/pc/dos_state.h"

#include "platform/day_clock.h"
#include "platform/pc/machine.h"
#include "platform/psp.h"

namespace pc {

std::string build_command_tail(const std::vector<std::string>& args) {
    std::string tail;
    for (const auto& word : args) {
        tail += " " + word;
    }
    if (tail.size() > psp::tail_capacity) {
        tail.resize(psp::tail_capacity);
    }
    return tail;
}

DosState::DosState(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, std::int32_t start_hundredths)
    : command_tail_(build_command_tail(args)),
      environment_(build_environment_block(environment)),
      start_time_(start_hundredths % day_clock::hundredths_per_day) {
    // The remainder keeps a negative start's sign, so -100 becomes 8639900 here and later sums
    // begin at zero or above.
    if (start_time_ < 0) {
        start_time_ += day_clock::hundredths_per_day;
    }
}

std::int32_t DosState::time_hundredths(std::uint64_t timer_ticks) const {
    // Multiplying before dividing drops less than one hundredth in all, and 128 bits keep the
    // product from overflowing.
    __int128 elapsed = static_cast<__int128>(timer_ticks) * timer_ticks_numerator *
                       day_clock::hundredths_per_second / timer_hz;
    return static_cast<std::int32_t>((start_time_ + elapsed) % day_clock::hundredths_per_day);
}

}  // namespace pc
