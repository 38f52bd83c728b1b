// Seconds since midnight in exact hundredths: the type of time_of_day. It needs no
// floating-point hardware and compares and adds exactly.
#pragma once

#include <stdint.h>

#include "platform/day_clock.h"

class DayTime {
  public:
    constexpr DayTime() : hundredths_(0) {}
    static constexpr DayTime from_hundredths(int32_t hundredths) { return DayTime(hundredths); }

    constexpr int32_t hundredths() const { return hundredths_; }

    constexpr DayTime operator+(DayTime other) const {
        return DayTime(hundredths_ + other.hundredths_);
    }
    constexpr DayTime operator-(DayTime other) const {
        return DayTime(hundredths_ - other.hundredths_);
    }
    constexpr bool operator==(DayTime other) const { return hundredths_ == other.hundredths_; }
    constexpr bool operator<(DayTime other) const { return hundredths_ < other.hundredths_; }
    constexpr bool operator>(DayTime other) const { return hundredths_ > other.hundredths_; }
    constexpr bool operator<=(DayTime other) const { return hundredths_ <= other.hundredths_; }
    constexpr bool operator>=(DayTime other) const { return hundredths_ >= other.hundredths_; }

    // The time from start to this reading, counting a pass through midnight as one day on.
    constexpr DayTime elapsed_since(DayTime start) const {
        int32_t d = hundredths_ - start.hundredths_;
        if (d < 0) {
            d += day_clock::hundredths_per_day;
        }
        return DayTime(d);
    }

  private:
    explicit constexpr DayTime(int32_t hundredths) : hundredths_(hundredths) {}
    int32_t hundredths_;
};
