#include "host/timeline/time_axis.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "host/timeline/rounding.h"

namespace timeline {
namespace {

// An idle stretch longer than this is cut; this much of it stays on each side of the cut.
constexpr Nanos cut_threshold = 1500 * base::nanos_per_ms;
constexpr Nanos cut_margin = 250 * base::nanos_per_ms;
// The width that the stretches kept aim at, and the scale's bounds: below the lower one the
// labels of commands half a second apart would run into each other.
constexpr double target_width = 1100;
constexpr double min_pixels_per_second = 220;
constexpr double max_pixels_per_second = 2400;
// Ticks are at least this far apart.
constexpr double min_tick_spacing = 64;

double seconds(Nanos at) {
    return static_cast<double>(at) / static_cast<double>(base::nanos_per_second);
}

}  // namespace

std::string seconds_text(Nanos at, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f s", decimals, seconds(at));
    return text;
}

TimeAxis TimeAxis::fit(std::vector<Nanos> moments, Nanos end, double left) {
    TimeAxis axis;
    axis.left_ = left;
    axis.end_ = std::max<Nanos>(end, 1);
    moments.push_back(0);
    moments.push_back(axis.end_);
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());

    // The stretches: kept ones between cut ones.
    Nanos kept_from = 0;
    Nanos kept_total = 0;
    std::vector<Piece> pieces;
    for (std::size_t i = 1; i < moments.size(); ++i) {
        if (moments[i] - moments[i - 1] > cut_threshold) {
            const Nanos cut_from = moments[i - 1] + cut_margin;
            const Nanos cut_to = moments[i] - cut_margin;
            pieces.push_back({kept_from, cut_from, 0, false});
            pieces.push_back({cut_from, cut_to, 0, true});
            kept_total += cut_from - kept_from;
            kept_from = cut_to;
        }
    }
    pieces.push_back({kept_from, axis.end_, 0, false});
    kept_total += axis.end_ - kept_from;

    // Kept and cut stretches take turns, a kept one first and last.
    const std::size_t cut_pieces = (pieces.size() - 1) / 2;
    const auto cut_count = static_cast<double>(cut_pieces);
    const double room = std::max(target_width - cut_count * cut_width, target_width / 2);
    axis.pixels_per_second_ = std::clamp(room / std::max(seconds(kept_total), 1e-3),
                                         min_pixels_per_second, max_pixels_per_second);
    double place = left;
    for (Piece& piece : pieces) {
        piece.x = place;
        if (piece.cut) {
            axis.cuts_.push_back({piece.from, piece.to, place});
            place += cut_width;
        } else {
            place += seconds(piece.to - piece.from) * axis.pixels_per_second_;
        }
    }
    axis.pieces_ = std::move(pieces);
    return axis;
}

double TimeAxis::x(Nanos at) const {
    // The last piece that starts at or before the moment.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                  [](Nanos t, const Piece& p) { return t < p.from; });
    if (piece == pieces_.begin()) {
        return left_;
    }
    --piece;
    const Nanos into = std::min(at, piece->to) - piece->from;
    if (piece->cut) {
        const Nanos length = std::max<Nanos>(piece->to - piece->from, 1);
        return piece->x + cut_width * static_cast<double>(into) / static_cast<double>(length);
    }
    return piece->x + seconds(into) * pixels_per_second_;
}

std::vector<Tick> TimeAxis::ticks() const {
    // The smallest step of 1, 2 or 5 times a power of ten that keeps ticks apart.
    static constexpr double mantissas[] = {1, 2, 5};
    static constexpr int first_power = -3;
    static constexpr double powers_of_ten[] = {1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    double step = 0;
    int decimals = 0;
    for (int power = first_power;
         power < first_power + static_cast<int>(std::size(powers_of_ten)) && step == 0; ++power) {
        for (double m : mantissas) {
            const double candidate = m * powers_of_ten[power - first_power];
            if (candidate * pixels_per_second_ >= min_tick_spacing) {
                step = candidate;
                decimals = std::max(0, -power);
                break;
            }
        }
    }
    const auto step_nanos =
        static_cast<Nanos>(round_half_away(step * static_cast<double>(base::nanos_per_second)));
    std::vector<Tick> ticks;
    if (step_nanos <= 0) {
        return ticks;
    }
    for (const Piece& piece : pieces_) {
        if (piece.cut) {
            continue;
        }
        for (Nanos at = (piece.from + step_nanos - 1) / step_nanos * step_nanos; at <= piece.to;
             at += step_nanos) {
            ticks.push_back({at, x(at), seconds_text(at, decimals)});
        }
    }
    return ticks;
}

}  // namespace timeline
