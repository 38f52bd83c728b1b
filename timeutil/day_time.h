// Seconds since midnight in exact hundredths: the type of time_of_day. It needs no
// floating-point hardware and compares and adds exactly.
#pragma once

#include <stdint.h>

class DayTime {
  public:
    static constexpr int32_t hundredths_per_second = 100;
    static constexpr int32_t hundredths_per_day = 24L * 60 * 60 * hundredths_per_second;

    constexpr DayTime() : hundredths_(0) {}
    static constexpr DayTime from_hundredths(int32_t hundredths) { return DayTime(hundredths); }
    static constexpr DayTime from_seconds(int32_t seconds) {
        return DayTime(seconds * hundredths_per_second);
    }

    constexpr int32_t hundredths() const { return hundredths_; }
    constexpr int32_t whole_seconds() const { return hundredths_ / hundredths_per_second; }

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
            d += hundredths_per_day;
        }
        return DayTime(d);
    }

  private:
    explicit constexpr DayTime(int32_t hundredths) : hundredths_(hundredths) {}
    int32_t hundredths_;
};
