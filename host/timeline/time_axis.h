// The picture's time axis: seconds from power-on to the x coordinate, with long idle
// stretches cut to a narrow marked break, so that a run of several cycles with their 3 s
// waits stays legible next to the half-second gaps between commands.
#pragma once

#include <string>
#include <vector>

#include "base/clock.h"

namespace timeline {

using base::Nanos;

struct Cut {
    Nanos from;
    Nanos to;
    double x;  // where the break starts; it is cut_width wide
};

struct Tick {
    Nanos at;
    double x;
    std::string label;  // "1.5 s"
};

class TimeAxis {
  public:
    // The axis from 0 to end starting at x = left, with the stretches between moments that
    // are further apart than the cut threshold cut.
    static TimeAxis fit(std::vector<Nanos> moments, Nanos end, double left);

    double x(Nanos at) const;
    double left() const { return left_; }
    double right() const { return x(end_); }
    double pixels_per_second() const { return pixels_per_second_; }
    const std::vector<Cut>& cuts() const { return cuts_; }
    std::vector<Tick> ticks() const;

    static constexpr double cut_width = 36;

  private:
    struct Piece {
        Nanos from;
        Nanos to;
        double x;
        bool cut;
    };

    double left_ = 0;
    Nanos end_ = 0;
    double pixels_per_second_ = 0;
    std::vector<Piece> pieces_;
    std::vector<Cut> cuts_;
};

// Seconds with as many decimals as the step between ticks needs ("2.5 s").
std::string seconds_text(Nanos at, int decimals);

}  // namespace timeline
